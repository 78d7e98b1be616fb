// The names of property tags and result codes, for listings and messages.
#include "platform/mapi/failure.h"
#include "platform/mapi/mapi.h"

namespace platform::mapi {

using detail::HexCode;

// Scans the table below for an exact match and returns its name. Any tag not listed comes back in
// the HexCode form instead, so every tag yields some printable string.
std::string PropTagName(PropTag tag) {
  struct Named {
    PropTag tag;
    const char* name;
  };
  // Built at compile time and searched in order, so the first entry wins if a tag is ever listed
  // twice. Naming another tag only needs one more entry here.
  static constexpr Named kTags[] = {
      {PR_MESSAGE_CLASS, "PR_MESSAGE_CLASS"},
      {PR_SUBJECT, "PR_SUBJECT"},
      {PR_SENDER_EMAIL_ADDRESS, "PR_SENDER_EMAIL_ADDRESS"},
      {PR_MESSAGE_DELIVERY_TIME, "PR_MESSAGE_DELIVERY_TIME"},
      {PR_MESSAGE_FLAGS, "PR_MESSAGE_FLAGS"},
      {PR_PARENT_ENTRYID, "PR_PARENT_ENTRYID"},
      {PR_HASATTACH, "PR_HASATTACH"},
      {PR_BODY, "PR_BODY"},
      {PR_CREATION_TIME, "PR_CREATION_TIME"},
      {PR_LAST_MODIFICATION_TIME, "PR_LAST_MODIFICATION_TIME"},
      {PR_RECIPIENT_TYPE, "PR_RECIPIENT_TYPE"},
      {PR_ROWID, "PR_ROWID"},
      {PR_ADDRTYPE, "PR_ADDRTYPE"},
      {PR_EMAIL_ADDRESS, "PR_EMAIL_ADDRESS"},
      {PR_ATTACH_SIZE, "PR_ATTACH_SIZE"},
      {PR_ATTACH_NUM, "PR_ATTACH_NUM"},
      {PR_ATTACH_DATA_BIN, "PR_ATTACH_DATA_BIN"},
      {PR_ATTACH_FILENAME, "PR_ATTACH_FILENAME"},
      {PR_ENTRYID, "PR_ENTRYID"},
      {PR_DISPLAY_NAME, "PR_DISPLAY_NAME"},
      {PR_IPM_SUBTREE_ENTRYID, "PR_IPM_SUBTREE_ENTRYID"},
      {PR_IPM_OUTBOX_ENTRYID, "PR_IPM_OUTBOX_ENTRYID"},
      {PR_IPM_WASTEBASKET_ENTRYID, "PR_IPM_WASTEBASKET_ENTRYID"},
      {PR_IPM_SENTMAIL_ENTRYID, "PR_IPM_SENTMAIL_ENTRYID"},
      {PR_CONTENT_COUNT, "PR_CONTENT_COUNT"},
      {PR_SUBFOLDERS, "PR_SUBFOLDERS"},
  };
  for (const auto& named : kTags) {
    if (named.tag == tag) return named.name;
  }
  // Unlisted tags, including listed ones whose type part differs, fall through to the hex form.
  return HexCode(tag);
}

// Works like PropTagName: it needs an exact match on the whole HRESULT value, and anything not
// listed is returned as HexCode.
std::string ResultName(HRESULT hr) {
  struct Named {
    HRESULT hr;
    const char* name;
  };
  static constexpr Named kResults[] = {
      {S_OK, "S_OK"},
      {MAPI_W_ERRORS_RETURNED, "MAPI_W_ERRORS_RETURNED"},
      {MAPI_W_PARTIAL_COMPLETION, "MAPI_W_PARTIAL_COMPLETION"},
      {MAPI_E_CALL_FAILED, "MAPI_E_CALL_FAILED"},
      {MAPI_E_NOT_ENOUGH_MEMORY, "MAPI_E_NOT_ENOUGH_MEMORY"},
      {MAPI_E_INVALID_PARAMETER, "MAPI_E_INVALID_PARAMETER"},
      {MAPI_E_NO_ACCESS, "MAPI_E_NO_ACCESS"},
      {MAPI_E_NO_SUPPORT, "MAPI_E_NO_SUPPORT"},
      {MAPI_E_UNKNOWN_FLAGS, "MAPI_E_UNKNOWN_FLAGS"},
      {MAPI_E_INVALID_ENTRYID, "MAPI_E_INVALID_ENTRYID"},
      {MAPI_E_OBJECT_DELETED, "MAPI_E_OBJECT_DELETED"},
      {MAPI_E_BUSY, "MAPI_E_BUSY"},
      {MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND"},
      {MAPI_E_DISK_ERROR, "MAPI_E_DISK_ERROR"},
      {MAPI_E_COMPUTED, "MAPI_E_COMPUTED"},
      {MAPI_E_COLLISION, "MAPI_E_COLLISION"},
  };
  for (const auto& named : kResults) {
    if (named.hr == hr) return named.name;
  }
  // Codes missing from the table, success or failure alike, are shown as hex rather than treated
  // as errors.
  return HexCode(hr);
}

}  // namespace platform::mapi
