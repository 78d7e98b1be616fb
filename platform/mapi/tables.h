#pragma once
// The rows behind a table: stored objects read when their rows are asked for, or rows held
// in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/mapi/properties.h"

namespace platform::mapi::detail {

class StoreDatabase;

// The rows behind a table.
struct RowSource {
  virtual ~RowSource() = default;
  virtual std::vector<PropTag> DefaultColumns() const = 0;
  virtual std::size_t Count() const = 0;
  // Appends up to `count` rows starting at `next` and moves `next` on; rows of objects that no
  // longer exist are passed over.
  virtual void Rows(std::size_t& next, std::uint32_t count, const std::vector<PropTag>& columns, SRowSet& rows) = 0;

  static std::unique_ptr<Table> MakeTable(std::unique_ptr<RowSource> source);
};

// Rows of stored objects.
std::unique_ptr<RowSource> StoredRows(std::shared_ptr<StoreDatabase> db, std::vector<std::int64_t> ids,
                                      std::vector<PropTag> defaultColumns);
// Rows held in memory, each with all its properties.
std::unique_ptr<RowSource> MemoryRows(std::vector<PropMap> rows, std::vector<PropTag> defaultColumns);

}  // namespace platform::mapi::detail
