#pragma once
// What an open message or attachment holds: its properties, changed in memory until it is
// saved, its recipients and its attachments.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/mapi/properties.h"

namespace platform::mapi::detail {

class StoreDatabase;

// The properties of an open message or attachment, changed in memory until it is saved.
struct PropertyHolder : std::enable_shared_from_this<PropertyHolder> {
  virtual ~PropertyHolder() = default;
  PropMap props;
  std::set<PropTag> changed;  // set or deleted since the last save
  // A property the object works out itself (entry id, attachment number ...).
  virtual std::optional<PropData> ComputedProp(PropTag tag) const = 0;

  HRESULT GetProps(const std::vector<PropTag>& tags, std::vector<SPropValue>& values) const;
  HRESULT SetProps(const std::vector<SPropValue>& values);
  HRESULT DeleteProps(const std::vector<PropTag>& tags);
  HRESULT OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream);
};

struct AttachSlot {
  std::int64_t objectId = 0;  // 0 until the message is saved
  PropMap props;              // without the data while it is not loaded
  bool dataLoaded = false;
  bool changed = false;
};

struct MessageState : PropertyHolder {
  std::shared_ptr<StoreDatabase> db;
  std::int64_t id = 0;  // 0 until the first save
  std::int64_t folder = 0;
  std::int64_t store = 0;

  SRowSet recipients;  // each with its PR_ROWID
  bool recipientsChanged = false;
  std::uint32_t nextRowId = 1;

  std::map<std::uint32_t, AttachSlot> attachments;
  std::uint32_t nextAttachNum = 0;

  std::optional<PropData> ComputedProp(PropTag tag) const override;
};

struct AttachState : PropertyHolder {
  std::shared_ptr<MessageState> message;
  std::uint32_t num = 0;
  std::optional<PropData> ComputedProp(PropTag tag) const override;
};

}  // namespace platform::mapi::detail
