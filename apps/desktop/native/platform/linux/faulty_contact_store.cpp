/*
 * Wraps a contacts store so that saves can fail, removals can be dropped, and lookups by
 * identifier can miss or show a changed given name. The wrapper works from the faults read when it
 * was made. setFault and clearFaults change the stored faults, not a wrapper that already exists.
 */
#include "platform/linux/faulty_contact_store.h"

#include <map>

#include "platform/linux/injected_faults.h"
#include "platform/native_error.h"

namespace corvio::platform::contacts {
namespace {

class FaultyContactStore final : public ContactStore {
public:
  FaultyContactStore(std::unique_ptr<ContactStore> store, std::map<std::string, json::Value> faults)
      : store_(std::move(store)), faults_(std::move(faults)) {}

  Contact unifiedContact(const std::string& identifier, const KeySet& keys) override {
    // Goes through this class's own lookup, so both read-back faults apply here too; a missing
    // read-back surfaces as kRecordDoesNotExist.
    auto found = contactsWithIdentifier(identifier, keys);
    if (found.empty()) throw NativeError(kErrorDomain, kRecordDoesNotExist, "contact not found");
    return std::move(found.front());
  }

  std::vector<Contact> contactsWithIdentifier(const std::string& identifier, const KeySet& keys) override {
    if (has(Fault::ReadBackMissing)) return {};
    auto found = store_->contactsWithIdentifier(identifier, keys);
    if (has(Fault::ReadBackChanged)) {
      // A contact fetched without its given name is left alone, as there is no fetched value to
      // alter.
      for (Contact& contact : found)
        if (contact.isFetched(Key::GivenName)) contact = changed(contact);
    }
    return found;
  }

  // Enumeration passes straight through: no fault touches it.
  void enumerate(const KeySet& keys, const std::function<bool(const Contact&)>& visit) override { store_->enumerate(keys, visit); }

  void enumerateCandidates(const KeySet& keys, const SearchHint& hint, const std::function<bool(const Contact&)>& visit) override {
    store_->enumerateCandidates(keys, hint, visit);
  }

  void execute(const SaveRequest& request) override {
    // Thrown before anything is executed, so no part of the request is applied, and this fault
    // outranks RemoveIgnored.
    if (const json::Value* error = fault(Fault::SaveError)) {
      const json::Value* code = json::member(*error, "code");
      throw NativeError(json::stringMember(*error, "domain").value_or(kErrorDomain),
                        code ? json::integer(*code, INT64_MIN, INT64_MAX).value_or(0) : 0, "injected save failure");
    }
    if (!has(Fault::RemoveIgnored)) {
      store_->execute(request);
      return;
    }
    // Rebuilds the request from its adds and updates alone: one add, two updates and a removal
    // become three changes, and the caller sees no error.
    SaveRequest withoutRemovals;
    for (const auto& contact : request.adds()) withoutRemovals.add(contact);
    for (const auto& contact : request.updates()) withoutRemovals.update(contact);
    store_->execute(withoutRemovals);
  }

private:
  // Presence of the entry is what counts; even a JSON null value gives a non-null pointer.
  const json::Value* fault(Fault kind) const {
    const auto found = faults_.find(faultName(kind));
    return found == faults_.end() ? nullptr : &found->second;
  }
  bool has(Fault kind) const { return fault(kind) != nullptr; }

  static Contact changed(const Contact& contact) {
    MutableContact copy(contact);
    // Edits a mutable copy, so "Ann" reads back as "Ann (changed)" while the stored contact keeps
    // its name.
    copy.edit(Key::GivenName).givenName += " (changed)";
    return copy.view();
  }

  std::unique_ptr<ContactStore> store_;
  std::map<std::string, json::Value> faults_;
};

}  // namespace

// setFault writes under these names and fault() looks them up, so both sides stay in step.
const char* faultName(Fault fault) {
  switch (fault) {
    case Fault::SaveError: return "save_error";
    case Fault::ReadBackChanged: return "read_back_changed";
    case Fault::ReadBackMissing: return "read_back_missing";
    case Fault::RemoveIgnored: return "remove_ignored";
  }
  return "unknown";
}

std::unique_ptr<ContactStore> withInjectedFaults(std::unique_ptr<ContactStore> store) {
  auto faults = faults::read(faults::kContacts);
  if (faults.empty()) return store;
  return std::make_unique<FaultyContactStore>(std::move(store), std::move(faults));
}

void setFault(Fault fault, bool on, const std::string& domain, long code) {
  // Domain and code are stored for whichever fault is switched on, but the wrapper reads them only
  // for SaveError.
  faults::set(faults::kContacts, faultName(fault),
              on ? std::optional<json::Value>({{"domain", domain}, {"code", static_cast<std::int64_t>(code)}}) : std::nullopt);
}

void clearFaults() { faults::clear(faults::kContacts); }

}  // namespace corvio::platform::contacts
