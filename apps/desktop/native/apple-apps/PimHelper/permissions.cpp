#include "apple-apps/PimHelper/permissions.h"

#include "platform/privacy.h"

namespace corvio::pim {

bool hasContactsNoteEntitlement() { return platform::privacy::entitlement("com.apple.developer.contacts.notes"); }

}  // namespace corvio::pim
