#pragma once
// Injected faults as a contacts store wrapped around another one: the wrapped store is untouched,
// and a store without faults is not wrapped.
#include <memory>

#include "platform/contacts_store.h"

namespace corvio::platform::contacts {

// store itself when no fault is set for the contacts store; otherwise store behind the faults.
std::unique_ptr<ContactStore> withInjectedFaults(std::unique_ptr<ContactStore> store);

// The fault's name in the fault file.
const char* faultName(Fault fault);

}  // namespace corvio::platform::contacts
