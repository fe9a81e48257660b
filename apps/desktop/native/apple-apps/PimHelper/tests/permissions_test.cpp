// "status", "request_permission" and the access gates, seen through the real pim-helper process
// against a simulated platform set up in a fresh root.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/privacy.h"
#include <thread>
#include <vector>

#include "test-support/exclusive_hold.h"
#include "test-support/helper_process.h"

namespace {

namespace json = corvio::json;
namespace privacy = corvio::platform::privacy;
using corvio::testing::runProcess;
using corvio::testing::TemporaryDirectory;

// Each test starts on an empty root, where no permission has been asked for. Tests set the
// simulated permissions in this process, and every ask runs a new helper, so whatever one call
// leaves for the next must have been stored under the root.
class PimPermissions : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  // Checks on every call that the helper exits with 0, also when it reports an error, and writes
  // exactly one line.
  json::Value ask(const std::string& tool, const json::Value& arguments = json::Value::object()) {
    const auto reply = runProcess(PIM_HELPER_PATH, json::write({{"tool", tool}, {"arguments", arguments}}),
                                  {{"CORVIO_PLATFORM_ROOT", root.path()}, {"TZ", "Europe/Berlin"}});
    EXPECT_EQ(reply.exitStatus, 0);
    EXPECT_EQ(std::count(reply.output.begin(), reply.output.end(), '\n'), 1);
    return json::read(reply.output);
  }

  static void expectError(const json::Value& reply, const std::string& code, const std::string& message) {
    // A failing ASSERT leaves only this function, which avoids reading members of a missing error;
    // the calling test goes on.
    ASSERT_TRUE(reply.contains("error")) << json::write(reply);
    EXPECT_EQ(reply["error"]["code"], code);
    EXPECT_EQ(reply["error"]["message"], message);
    // All errors expected through this helper come before any change was started.
    EXPECT_EQ(reply["error"]["effectDisposition"], "not_started");
  }

  TemporaryDirectory root;
};

const char* const kCalendarDenied =
    "Grant Corvio full Calendar access in macOS settings; Tarnwick permissions do not transfer.";
const char* const kRemindersDenied =
    "Grant Corvio full Reminders access in macOS settings; Tarnwick permissions do not transfer.";

TEST_F(PimPermissions, FreshSystemReportsNothingAsked) {
  const json::Value reply = ask("status");
  // Comparing the whole text shows that no further member appears. Asking for the status does not
  // itself request a permission: all three stay not_determined.
  EXPECT_EQ(json::write(reply),
            R"({"output":{"calendar":"not_determined","calendar_invitation_support":"separate_calendar_scripting_action",)"
            R"("contacts":"not_determined","contacts_notes_entitlement":false,"eventkit_attendee_access":"read_only",)"
            R"("provider":"corvio_native","reminders":"not_determined","tarnwick_required":false}})");
}

// A raw platform status with the words it is reported as. Calendar and Reminders share one
// vocabulary, Contacts has its own.
struct StatusCase {
  std::int64_t status;
  const char* calendarWord;
  const char* contactsWord;
};

TEST_F(PimPermissions, StatusWordsOfEveryPlatformValue) {
  // The two vocabularies part at 3 and 4: 3 is full_access or authorized, 4 is write_only or
  // limited. Numbers outside 0 to 4 are reported as unknown, not as an error.
  const StatusCase cases[] = {{0, "not_determined", "not_determined"}, {1, "restricted", "restricted"},
                              {2, "denied", "denied"},                 {3, "full_access", "authorized"},
                              {4, "write_only", "limited"},            {5, "unknown", "unknown"},
                              {-1, "unknown", "unknown"}};
  for (const auto& c : cases) {
    privacy::setStatus(privacy::service::kCalendarEvents, c.status);
    privacy::setStatus(privacy::service::kReminders, c.status);
    privacy::setStatus(privacy::service::kContacts, c.status);
    const json::Value output = ask("status")["output"];
    EXPECT_EQ(output["calendar"], c.calendarWord) << c.status;
    EXPECT_EQ(output["reminders"], c.calendarWord) << c.status;
    EXPECT_EQ(output["contacts"], c.contactsWord) << c.status;
  }
}

TEST_F(PimPermissions, OnlyFullAccessOpensTheCalendarAndRemindersTools) {
  // 4 is refused here although it is enough for Contacts, as write-only access does not let these
  // tools read. 9 shows that an unknown status is no grant either.
  for (std::int64_t status : {0, 1, 2, 4, 9}) {
    privacy::setStatus(privacy::service::kCalendarEvents, status);
    privacy::setStatus(privacy::service::kReminders, status);
    expectError(ask("calendar_info", {{"type", "calendars"}}), "apple_apps_permission_required", kCalendarDenied);
    // The made-up names get the permission error too, so the gate comes before the lookup of the
    // operation, and the name's prefix selects which permission is checked.
    expectError(ask("calendar_nonsense"), "apple_apps_permission_required", kCalendarDenied);
    expectError(ask("reminder_list_nonsense"), "apple_apps_permission_required", kRemindersDenied);
    expectError(ask("reminder_info", {{"type", "lists"}}), "apple_apps_permission_required", kRemindersDenied);
  }
  // Converting needs no access at all.
  EXPECT_TRUE(ask("calendar_convert", {{"calendar_identifier", "gregorian"}, {"date", "2024-05-01"}}).contains("output"));

  privacy::setStatus(privacy::service::kCalendarEvents, 3);
  privacy::setStatus(privacy::service::kReminders, 3);
  expectError(ask("calendar_nonsense"), "apple_apps_unsupported", "Unknown Calendar operation.");
  // "reminder_list_nonsense" also begins with "reminder_", so the longer prefix has to be tested
  // first for this message to appear.
  expectError(ask("reminder_list_nonsense"), "apple_apps_unsupported", "Unknown reminder-list operation.");
  expectError(ask("reminder_nonsense"), "apple_apps_unsupported", "Unknown Reminders operation.");
}

TEST_F(PimPermissions, PermissionArgumentIsCheckedExactly) {
  // The word must match exactly: neither case nor surrounding spaces are forgiven.
  for (const char* word : {"Calendar", " calendar", "calendar ", "location"}) {
    expectError(ask("request_permission", {{"permission", word}}), "invalid_arguments",
                "permission must be calendar, reminders, or contacts.");
  }
  // Blank text and values that are not text get a different message from unknown words. A missing
  // argument, below, is treated like a blank one.
  for (const json::Value& value : {json::Value(""), json::Value("  \n"), json::Value(5), json::Value(nullptr)}) {
    expectError(ask("request_permission", {{"permission", value}}), "invalid_arguments",
                "permission must be a nonempty string.");
  }
  expectError(ask("request_permission"), "invalid_arguments", "permission must be a nonempty string.");
  // Read from the store in this process.
  EXPECT_EQ(privacy::status(privacy::service::kCalendarEvents), 0);  // nothing was asked
}

TEST_F(PimPermissions, GrantedRequestIsReportedAndKept) {
  // No answer was set, and the simulated platform then grants the request.
  const json::Value output = ask("request_permission", {{"permission", "reminders"}})["output"];
  EXPECT_EQ(output["granted"], true);
  EXPECT_EQ(output["requested_permission"], "reminders");
  EXPECT_EQ(output["reminders"], "full_access");
  // Granting one permission leaves the others alone.
  EXPECT_EQ(output["calendar"], "not_determined");
  EXPECT_EQ(output["provider"], "corvio_native");
  // Asking again for a permission already held works as well, and the reply never carries
  // "verification", which the tools that change items use.
  EXPECT_FALSE(ask("request_permission", {{"permission", "reminders"}}).contains("verification"));
  // The next run sees the grant.
  EXPECT_EQ(ask("status")["output"]["reminders"], "full_access");
  EXPECT_EQ(ask("request_permission", {{"permission", "contacts"}})["output"]["contacts"], "authorized");
}

TEST_F(PimPermissions, DeclinedRequestIsASuccessWithTheStatusUnchanged) {
  // Starts from denied, so the reply can show that a declined request leaves the earlier status in
  // place.
  privacy::setStatus(privacy::service::kCalendarEvents, 2);
  privacy::setAnswer(privacy::service::kCalendarEvents, {privacy::AnswerKind::decline, {}, 0});
  const json::Value reply = ask("request_permission", {{"permission", "calendar"}});
  // Declining is a valid outcome, so it arrives as output with granted set to false. ASSERT stops
  // the test if an error came instead, since the checks below read the output.
  ASSERT_TRUE(reply.contains("output"));
  EXPECT_EQ(reply["output"]["granted"], false);
  EXPECT_EQ(reply["output"]["requested_permission"], "calendar");
  EXPECT_EQ(reply["output"]["calendar"], "denied");
}

TEST_F(PimPermissions, FailedRequestIsANativeErrorBeforeAnyDispatch) {
  // Unlike a declined answer, this one makes the request itself fail. Its domain and code reappear
  // in the message, and the stored status stays at 0.
  privacy::setAnswer(privacy::service::kContacts, {privacy::AnswerKind::error, "CNErrorDomain", 100});
  expectError(ask("request_permission", {{"permission", "contacts"}}), "apple_apps_native_error",
              "Apple framework error CNErrorDomain (100). No mutation was dispatched.");
  EXPECT_EQ(privacy::status(privacy::service::kContacts), 0);
}

// The entitlement can hold any JSON value, so the text "true" must not pass for the boolean.
TEST_F(PimPermissions, OnlyABooleanTrueNotesEntitlementCounts) {
  const char* name = "com.apple.developer.contacts.notes";
  privacy::setEntitlement(name, json::Value(true));
  EXPECT_EQ(ask("status")["output"]["contacts_notes_entitlement"], true);
  privacy::setEntitlement(name, json::Value(false));
  EXPECT_EQ(ask("status")["output"]["contacts_notes_entitlement"], false);
  privacy::setEntitlement(name, json::Value("true"));
  EXPECT_EQ(ask("status")["output"]["contacts_notes_entitlement"], false);
}

TEST_F(PimPermissions, StatusIgnoresItsArguments) {
  // The whole replies are compared, so arguments neither change the answer nor cause an error.
  EXPECT_EQ(ask("status", {{"permission", "calendar"}, {"x", 1}}), ask("status"));
}

// Another program holds privacy.sqlite exclusively: the permissions cannot be read, which every
// tool reports as the platform error it is, never as a default status. The calls run side by
// side, as each one waits out the store's busy timeout first.
TEST_F(PimPermissions, LockedPermissionsAreAPlatformError) {
  // The grants must be written before the hold below, which locks the same database. With full
  // access stored, a permission refusal cannot be mistaken for the error under test.
  for (auto service : {privacy::service::kCalendarEvents, privacy::service::kReminders, privacy::service::kContacts}) {
    privacy::setStatus(service, 3);
  }
  // Lives until the end of the test, so the lock covers every call made by the threads.
  corvio::testing::ExclusiveHold hold(root.path() + "/privacy.sqlite");
  // One call for each permission gate, plus the status and the request, which read permissions
  // without passing a gate.
  const std::vector<std::pair<std::string, json::Value>> calls{
      {"status", json::Value::object()},
      {"calendar_event_create", {{"title", "x"}, {"start_date", "2024-05-01T09:00:00"}, {"end_date", "2024-05-01T10:00:00"}}},
      {"reminder_info", {{"type", "lists"}}},
      {"contacts_search", {{"query", "a"}}},
      {"request_permission", {{"permission", "contacts"}}},
  };
  // Sized before the threads start, so the vector never reallocates and each thread writes only
  // its own element, without a lock.
  std::vector<json::Value> replies(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. The other
    // captures are references, valid because all threads are joined before the vectors go away.
    // The checks inside ask run on these threads, which gtest allows on pthreads platforms.
    threads.emplace_back([&, i] { replies[i] = ask(calls[i].first, calls[i].second); });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Adds the tool's name to a failure, as expectError alone would not tell which call it was.
    SCOPED_TRACE(calls[i].first);
    // Even the create reports "not_started", because the permissions are read before anything is
    // written.
    expectError(replies[i], "apple_apps_native_error",
                "Apple framework error CorvioPlatformStoreErrorDomain (5). No mutation was dispatched.");
  }
}

}  // namespace
