#pragma once
// Platform permissions and capabilities of the helper.

namespace corvio::pim {

// Whether the helper's signature carries the contact-notes entitlement with the value true.
bool hasContactsNoteEntitlement();

}  // namespace corvio::pim
