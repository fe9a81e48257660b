#pragma once
// The local contacts store of the substitute (SQLite in the platform root), one of the sources
// that ContactStore::open() puts together.
#include <memory>

#include "platform/contacts_store.h"

namespace corvio::platform::contacts {

std::unique_ptr<ContactStore> openLocalContactStore();

}  // namespace corvio::platform::contacts
