#pragma once
// "contacts_search": folded text and phone-digit matching over the store's contacts.
#include "platform/contacts_store.h"
#include "platform/json.h"

namespace corvio::pim {

// The search output {"contacts", "limit", "possibly_truncated"}; rejects a bad query or limit.
json::Value searchContacts(platform::contacts::ContactStore& store, const json::Value& arguments, bool notes);

}  // namespace corvio::pim
