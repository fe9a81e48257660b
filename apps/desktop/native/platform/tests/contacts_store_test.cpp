/*
 * Runs the contact store against a temporary root directory that each test gets for itself. A
 * contact is filled in as a MutableContact, queued on a SaveRequest and passed to execute; the
 * results are then mostly read back through another open() call, so they do not come from the
 * object that was edited. The cases cover which keys a fetch exposes, enumeration order, a request
 * that fails as a whole, writers in several processes, and two copies of one contact saved in
 * turn.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/contacts_store.h"
#include "platform/native_error.h"
#include "test-support/helper_process.h"

namespace corvio::platform::contacts {
namespace {

// Key::JobTitle is left out along with Key::Note. NoteIsUnreachableWithoutItsKey expects both
// accessors to throw after a fetch with this set, so adding either key breaks it.
const KeySet kNoNote = {Key::GivenName, Key::FamilyName, Key::PhoneNumbers, Key::EmailAddresses,
                        Key::PostalAddresses, Key::Birthday, Key::Relations};

class ContactStoreTest : public ::testing::Test {
protected:
  // Must run before the test's first open(). The last argument replaces the value left by the
  // previous test, and forked children inherit the variable, so they write to the same root.
  void SetUp() override { setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1); }

  std::string add(const std::string& given, const std::string& note = "") {
    MutableContact c;
    // On a new contact the reference obtained for one key is used to fill the other fields too. A
    // fetched copy is stricter: edit throws for a key that was not fetched.
    ContactFields& f = c.edit(Key::GivenName);
    f.givenName = given;
    f.familyName = "Smith";
    f.note = note;
    f.phoneNumbers = {{"_$!<Mobile>!$_", "+1 555-123-4567"}, {std::nullopt, "030 1234"}};
    f.postalAddresses = {{"_$!<Home>!$_", {"1 Main St", "Springfield", "IL", "62701", "USA"}}};
    // A birthday without a year on 29 February: code that fills in a common year could not
    // represent it.
    f.birthday = Birthday{std::nullopt, 2, 29};
    SaveRequest request;
    request.add(c);
    ContactStore::open()->execute(request);
    return c.identifier();
  }

  corvio::testing::TemporaryDirectory root;
};

TEST_F(ContactStoreTest, FreshConnectionReadsBackEveryField) {
  std::string id = add("Zoë", "secret");
  Contact c = ContactStore::open()->unifiedContact(id, kNoNote);
  EXPECT_EQ(c.givenName(), "Zoë");
  ASSERT_EQ(c.phoneNumbers().size(), 2u);
  EXPECT_EQ(c.phoneNumbers()[0].label, "_$!<Mobile>!$_");
  EXPECT_FALSE(c.phoneNumbers()[1].label.has_value());
  EXPECT_EQ(c.postalAddresses()[0].value.postalCode, "62701");
  EXPECT_EQ(c.birthday(), (Birthday{std::nullopt, 2, 29}));
}

TEST_F(ContactStoreTest, NoteIsUnreachableWithoutItsKey) {
  std::string id = add("Ann", "secret");
  Contact c = ContactStore::open()->unifiedContact(id, kNoNote);
  EXPECT_THROW(c.note(), NativeError);
  // add never sets a job title, so the throw depends on the key that was not fetched and not on a
  // stored value.
  EXPECT_THROW(c.jobTitle(), NativeError);
  // A mutable copy carries only fetched keys, so saving it cannot touch the note.
  MutableContact m(c);
  // fields() does not throw for the missing key; the note just looks empty here although "secret"
  // is still stored.
  EXPECT_TRUE(m.fields().note.empty());
  EXPECT_THROW(m.edit(Key::Note), NativeError);
  m.edit(Key::GivenName).givenName = "Anna";
  SaveRequest update;
  update.update(m);
  ContactStore::open()->execute(update);
  KeySet withNote = kNoNote;
  withNote.insert(Key::Note);
  Contact fresh = ContactStore::open()->unifiedContact(id, withNote);
  EXPECT_EQ(fresh.givenName(), "Anna");
  EXPECT_EQ(fresh.note(), "secret");
}

TEST_F(ContactStoreTest, EnumeratesInStoreOrderAndStopsEarly) {
  // Added out of alphabetical order, so the expected {"c", "a"} cannot come from sorting by name.
  for (const char* name : {"c", "a", "b"}) add(name);
  std::vector<std::string> seen;
  ContactStore::open()->enumerate(kNoNote, [&](const Contact& c) {
    seen.push_back(c.givenName());
    EXPECT_EQ(c.phoneNumbers().size(), 2u);
    // Returning false ends the enumeration: at the second contact 2 < 2 fails, so "b" is never
    // delivered.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "a"}));
}

TEST_F(ContactStoreTest, SaveRequestIsAllOrNothing) {
  std::string id = add("Keep");
  MutableContact fresh;
  fresh.edit(Key::GivenName).givenName = "New";
  // Copied before the removal, so it still carries the identifier of a record that is gone when
  // mixed runs.
  MutableContact ghost(ContactStore::open()->unifiedContact(id, kNoNote));
  SaveRequest remove;
  remove.remove(ghost);
  ContactStore::open()->execute(remove);
  SaveRequest mixed;
  // Queued ahead of the failing update: a store that applied changes one by one would leave "New"
  // behind, and the count below would be 1.
  mixed.add(fresh);
  mixed.update(ghost);  // no longer exists: the whole request fails
  try {
    ContactStore::open()->execute(mixed);
    FAIL();
  } catch (const NativeError& e) {
    EXPECT_EQ(e.domain(), kErrorDomain);
    EXPECT_EQ(e.code(), kRecordDoesNotExist);
  }
  int count = 0;
  ContactStore::open()->enumerate({}, [&](const Contact&) { return ++count, true; });
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ContactStore::open()->contactsWithIdentifier(id, {}).empty());
}

TEST_F(ContactStoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4, kEach = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      try {
        for (int i = 0; i < kEach; ++i) add("w" + std::to_string(w) + "-" + std::to_string(i));
      } catch (...) {
        // _exit keeps the child from returning into GoogleTest, where it would carry on as a
        // second test runner. The exit status is how a failed add reaches the parent.
        _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int count = 0;
  ContactStore::open()->enumerate({Key::GivenName}, [&](const Contact&) { return ++count, true; });
  // 4 writers with 25 contacts each make 100; a writer that overwrote another's save would leave
  // fewer.
  EXPECT_EQ(count, kWriters * kEach);
}

}  // namespace
}  // namespace corvio::platform::contacts

namespace corvio::platform::contacts {
namespace {

// Two connections read one contact; each changes a different field and saves, one after the
// other. The second save writes only what its caller changed, so the first change stays.
TEST_F(ContactStoreTest, SaveWritesOnlyWhatItsCallerChanged) {
  const std::string id = add("Ann");
  const KeySet keys = {Key::GivenName, Key::OrganizationName, Key::JobTitle, Key::PhoneNumbers};
  auto first = ContactStore::open();
  auto second = ContactStore::open();
  MutableContact byFirst(first->unifiedContact(id, keys));
  // Both copies are read before either save, so this one holds the job title from before
  // "Engineer". Writing back every fetched field would erase the first change.
  MutableContact bySecond(second->unifiedContact(id, keys));
  byFirst.edit(Key::JobTitle).jobTitle = "Engineer";
  bySecond.edit(Key::OrganizationName).organizationName = "Acme";
  SaveRequest firstRequest, secondRequest;
  firstRequest.update(byFirst);
  secondRequest.update(bySecond);
  first->execute(firstRequest);
  second->execute(secondRequest);

  const Contact stored = ContactStore::open()->unifiedContact(id, keys);
  EXPECT_EQ(stored.jobTitle(), "Engineer");
  EXPECT_EQ(stored.organizationName(), "Acme");
  EXPECT_EQ(stored.givenName(), "Ann");
  EXPECT_EQ(stored.phoneNumbers().size(), 2u);
}

}  // namespace
}  // namespace corvio::platform::contacts
