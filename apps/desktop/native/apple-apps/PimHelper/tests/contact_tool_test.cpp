// The contacts tools through the real pim-helper process against a fresh substitute platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/contacts_store.h"
#include "platform/json.h"
#include "platform/privacy.h"
#include "test-support/helper_process.h"

namespace corvio::pim {
namespace {

using namespace platform::contacts;
namespace privacy = platform::privacy;

// Each test gets its own root with Contacts access granted. Tests prepare contacts, permissions
// and faults directly in this process, then look at what a separately started helper makes of
// them.
class ContactTool : public ::testing::Test {
protected:
  // The variable points this process's own store and privacy calls at the root that call passes to
  // the helper.
  void SetUp() override {
    setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1);
    privacy::setStatus(privacy::service::kContacts, 3);
  }

  json::Value call(const std::string& tool, const json::Value& arguments) {
    std::string request = json::write(json::Value{{"tool", tool}, {"arguments", arguments}});
    auto result = testing::runProcess(PIM_HELPER_PATH, request, {{"CORVIO_PLATFORM_ROOT", root.path()}, {"LC_ALL", "en_US.UTF-8"}});
    // Replies that carry an error also exit with 0; a failure shows only in the JSON.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.back(), '\n');
    return json::read(result.output);
  }

  // Stores a contact without going through the tools, so a test of one tool does not depend on
  // contacts_create.
  std::string seed(ContactFields fields) {
    MutableContact contact;
    // The assignment replaces the whole set of fields, not just the given name that the key
    // mentions.
    contact.edit(Key::GivenName) = std::move(fields);
    SaveRequest request;
    request.add(contact);
    ContactStore::open()->execute(request);
    return contact.identifier();
  }

  // Keeps the order of the reply, so comparisons with the result check the order of the matches
  // too.
  std::vector<std::string> foundGivenNames(const json::Value& reply) {
    std::vector<std::string> names;
    for (const auto& row : reply["output"]["contacts"]) names.push_back(row["given_name"]);
    return names;
  }

  // Builds the complete error reply. Tests compare whole replies with it, so an additional member
  // such as "output" would fail them. The default disposition suits refusals before any change;
  // cases where a save was tried pass "unknown".
  static json::Value error(const std::string& code, const std::string& message, const std::string& disposition = "not_started") {
    return json::Value{{"error", {{"code", code}, {"effectDisposition", disposition}, {"message", message}}}};
  }

  testing::TemporaryDirectory root;
};

const std::string kAccess = "Grant Corvio Contacts access in macOS settings; Tarnwick permissions do not transfer.";

TEST_F(ContactTool, AccessNeedsAuthorizedOrLimited) {
  for (int status : {0, 1, 2, 5}) {
    privacy::setStatus(privacy::service::kContacts, status);
    EXPECT_EQ(call("contacts_search", {{"query", "a"}}), error("apple_apps_permission_required", kAccess)) << status;
    // An unknown operation gets the same permission error, so access is checked before the name is
    // looked at. With access given, the same call below reports the unknown name.
    EXPECT_EQ(call("contacts_bogus", json::Value::object()), error("apple_apps_permission_required", kAccess)) << status;
  }
  // Status 4 is enough for Contacts, as is the 3 set by SetUp.
  privacy::setStatus(privacy::service::kContacts, 4);
  EXPECT_TRUE(call("contacts_search", {{"query", "a"}}).contains("output"));
  EXPECT_EQ(call("contacts_bogus", json::Value::object()), error("apple_apps_unsupported", "Unknown Contacts operation."));
}

TEST_F(ContactTool, SearchFoldsCaseAndDiacriticsAndMatchesContiguousPhoneDigits) {
  // The numbers reduce to the digits 5551234567 here and 55512399 for Bernd. The query "(555) 123"
  // becomes 555123, which both contain, while 555124 is in neither.
  seed({.givenName = "Zoë", .familyName = "Smith", .phoneNumbers = {{"_$!<Mobile>!$_", "555-123-4567"}}});
  seed({.givenName = "Bernd", .familyName = "Straße", .phoneNumbers = {{std::nullopt, "555 12 3-99"}}});
  seed({.givenName = "Ｔａｒｏ", .organizationName = "Acme (Tokyo)"});
  struct Case {
    const char* query;
    std::vector<std::string> names;
  };
  // "ZOE SMITH" has to match across given and family name, "strasse" needs ß folded to ss, and
  // "(tokyo)" is found in the organization name. "?!" holds neither letters nor digits and must
  // find nothing rather than everyone.
  for (const Case& c : std::vector<Case>{
           {"zoe", {"Zoë"}},
           {"ZOE SMITH", {"Zoë"}},
           {"strasse", {"Bernd"}},
           {"(555) 123", {"Zoë", "Bernd"}},  // Bernd's digits 555123 are contiguous once spaces go
           {"555 124", {}},
           {"ｔａｒｏ", {"Ｔａｒｏ"}},
           {"(tokyo)", {"Ｔａｒｏ"}},
           {"?!", {}},
           {"zo", {"Zoë"}},
       }) {
    EXPECT_EQ(foundGivenNames(call("contacts_search", {{"query", c.query}})), c.names) << c.query;
  }
}

TEST_F(ContactTool, SearchLimitAndTruncation) {
  for (int i = 0; i < 5; ++i) seed({.givenName = "Ann" + std::to_string(i)});
  // Two of five matches fit, so the reply holds the first two seeded and is flagged as possibly
  // cut short.
  json::Value two = call("contacts_search", {{"query", "ann"}, {"limit", 2}});
  EXPECT_EQ(foundGivenNames(two), (std::vector<std::string>{"Ann0", "Ann1"}));
  EXPECT_EQ(two["output"]["limit"], 2);
  EXPECT_EQ(two["output"]["possibly_truncated"], true);
  // Only Ann4 matches, yet the flag is set: a result that fills its limit counts as possibly
  // truncated even when nothing was left out.
  json::Value exact = call("contacts_search", {{"query", "ann4"}, {"limit", 1}});
  EXPECT_EQ(exact["output"]["possibly_truncated"], true);
  // Without a limit argument 20 applies, and five matches stay below it.
  json::Value all = call("contacts_search", {{"query", "ann"}});
  EXPECT_EQ(all["output"]["limit"], 20);
  EXPECT_EQ(all["output"]["possibly_truncated"], false);
  // 0 and 101 lie just outside the range. 2.5, "10" and true are refused as they are, with no
  // rounding or conversion.
  for (json::Value bad : {json::Value(0), json::Value(101), json::Value(2.5), json::Value("10"), json::Value(true)}) {
    EXPECT_EQ(call("contacts_search", {{"query", "ann"}, {"limit", bad}}),
              error("invalid_arguments", "limit is outside its supported integer range."))
        << bad;
  }
  // A query of spaces counts as empty.
  EXPECT_EQ(call("contacts_search", {{"query", "  "}}), error("invalid_arguments", "query must be a nonempty string."));
}

TEST_F(ContactTool, NotesNeedTheEntitlement) {
  std::string id = seed({.givenName = "Ann", .note = "private"});
  // The contact does have a note in the store; the row leaves it out and says so with
  // note_available.
  json::Value row = call("contacts_get_details", {{"contact_id", id}})["output"];
  EXPECT_EQ(row["note_available"], false);
  EXPECT_FALSE(row.contains("note"));
  const std::string refused =
      "Contact notes require Corvio's Apple-approved com.apple.developer.contacts.notes entitlement. No contact was modified.";
  // The mere presence of "note" is enough for the refusal, even when it is null and even for a
  // delete, which has no use for it.
  for (const char* tool : {"contacts_update", "contacts_delete"}) {
    EXPECT_EQ(call(tool, {{"contact_id", id}, {"note", nullptr}, {"given_name", "Changed"}}),
              error("apple_apps_entitlement_required", refused));
  }
  EXPECT_EQ(call("contacts_create", {{"given_name", "New"}, {"note", "x"}}), error("apple_apps_entitlement_required", refused));
  // The refused update also carried a given name, and the refused delete named this contact.
  // Finding "Ann" unchanged shows that neither was carried out in part.
  EXPECT_EQ(ContactStore::open()->unifiedContact(id, {Key::GivenName}).givenName(), "Ann");

  privacy::setEntitlement("com.apple.developer.contacts.notes", json::Value("true"));  // a string is not true
  EXPECT_EQ(call("contacts_get_details", {{"contact_id", id}})["output"]["note_available"], false);
  privacy::setEntitlement("com.apple.developer.contacts.notes", json::Value(true));
  // Once the entitlement is the boolean true, the note can be written and comes back in the row
  // that was read again after the save.
  json::Value updated = call("contacts_update", {{"contact_id", id}, {"note", "new note"}});
  EXPECT_EQ(updated["output"]["note"], "new note");
  EXPECT_EQ(updated["verification"]["method"], "fresh_native_store_readback");
}

TEST_F(ContactTool, CreateUpdateAndDeleteAreReadBack) {
  json::Value created = call("contacts_create", {{"given_name", "Max"}, {"family_name", 7},
                                                 {"phone_numbers", {{{"label", "_$!<Home>!$_"}, {"number", "+49 30 1"}}, {{"number", "2"}}}}});
  const json::Value& row = created["output"];
  std::string id = row["id"];
  EXPECT_EQ(row["family_name"], "");  // members of other types are ignored
  // The second number was sent without a label and reads back with an empty one.
  EXPECT_EQ(row["phone_numbers"], json::read(R"([{"label":"_$!<Home>!$_","number":"+49 30 1"},{"label":"","number":"2"}])"));
  EXPECT_EQ(created["verification"].size(), 2u);

  // An empty array clears the list, while a field that is not mentioned keeps its value:
  // given_name is still "Max" afterwards.
  json::Value cleared = call("contacts_update", {{"contact_id", id}, {"phone_numbers", json::Value::array()}, {"job_title", "Chef"}});
  EXPECT_EQ(cleared["output"]["phone_numbers"], json::Value::array());
  EXPECT_EQ(cleared["output"]["job_title"], "Chef");
  EXPECT_EQ(cleared["output"]["given_name"], "Max");

  // Inside a list the rules are stricter than for family_name above: an entry without its address
  // fails the whole call instead of being ignored.
  EXPECT_EQ(call("contacts_update", {{"contact_id", id}, {"email_addresses", {{{"label", "work"}}}}}),
            error("invalid_arguments", "email must be a nonempty string."));

  json::Value deleted = call("contacts_delete", {{"contact_id", id}});
  // A delete answers with the id and a flag, as there is no row left to show.
  EXPECT_EQ(deleted["output"], (json::Value{{"contact_id", id}, {"deleted", true}}));
  EXPECT_TRUE(deleted.contains("verification"));
  // Looking the contact up again confirms the delete, and the missing contact surfaces as a
  // framework error rather than an empty row.
  EXPECT_EQ(call("contacts_get_details", {{"contact_id", id}}),
            error("apple_apps_native_error", "Apple framework error CNErrorDomain (200). No mutation was dispatched."));
}

TEST_F(ContactTool, NoReplyClaimsAnUnverifiedWrite) {
  std::string id = seed({.givenName = "Ann"});
  // The fault is set in this process and acts in the helper. The save was already attempted when
  // it failed, so the disposition is "unknown" and the message asks for reconciling before a
  // retry.
  setFault(Fault::SaveError, true, "CNErrorDomain", 500);
  EXPECT_EQ(call("contacts_update", {{"contact_id", id}, {"given_name", "Anna"}}),
            error("apple_apps_native_error", "Apple framework error CNErrorDomain (500). Reconcile the destination before retrying.", "unknown"));
  // Each fault is cleared before the next is set; a leftover SaveError would end the create before
  // it got to its read-back.
  clearFaults();
  // Here the save itself goes through but what is read back differs, so the tool must report an
  // error instead of the new row.
  setFault(Fault::ReadBackChanged, true);
  EXPECT_EQ(call("contacts_create", {{"given_name", "Bob"}}),
            error("apple_apps_verification_failed",
                  "The native save may have completed, but its independent readback differs. Reconcile before retrying.", "unknown"));
  clearFaults();
  // The removal has no effect and gives no error, so only looking for the contact afterwards can
  // reveal that it is still there.
  setFault(Fault::RemoveIgnored, true);
  EXPECT_EQ(call("contacts_delete", {{"contact_id", id}}),
            error("apple_apps_verification_failed", "The deleted contact is still present.", "unknown"));
}

}  // namespace
}  // namespace corvio::pim
