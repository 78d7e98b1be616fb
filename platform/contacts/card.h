#pragma once
// The contact's card that Contact::Display shows. Internal to the module.
#include "platform/contacts/vcard.h"

namespace platform::contacts {

// Opens a full-screen window of the device screen titled "Contacts" with the contact's
// name, organisation, numbers and e-mail address; its close box closes it. False when the
// window cannot be made.
bool ShowContactCard(const VCard& card);

}  // namespace platform::contacts
