#pragma once
// Fetch keys and rows of contacts.
#include "platform/contacts_store.h"
#include "platform/json.h"

namespace corvio::pim {

// Every key a contact row needs; the note key only when notes may be read.
platform::contacts::KeySet contactKeys(bool notes);

// The contact as a flat JSON row. The note is read only when notes is true.
json::Value contactRow(const platform::contacts::Contact& contact, bool notes);

}  // namespace corvio::pim
