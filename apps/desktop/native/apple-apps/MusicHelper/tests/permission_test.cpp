// "status" and "request_permission": what the platform grants, and when the user is asked.
#include "music_fixture.h"

#include <thread>
#include <vector>

#include "platform/privacy.h"
#include "test-support/exclusive_hold.h"

namespace corvio::music::testing {
namespace {

namespace privacy = platform::privacy;
using Status = platform::MusicAuthorizationStatus;

// Read in the test process from the same root the helper used, so it shows what a finished run
// left behind.
std::int64_t storedStatus() { return privacy::status(privacy::service::kMusic); }

// The status is a plain integer, not the enum, so that a case can store values the enum does not
// name.
struct StatusCase {
  std::int64_t status;
  std::optional<std::string> usageDescription;
  const char* name;
  bool configured;
};
// GoogleTest picks this up by argument-dependent lookup when it describes a parameter; without it
// the struct would be shown as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << "status " << c.status; }

class MusicStatus : public MusicHelperTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MusicStatus, ReportsAuthorizationAndUsageDescription) {
  // Written directly to the store, since the fixture's setter takes only the enum.
  privacy::setStatus(privacy::service::kMusic, GetParam().status);
  setUsageDescription(GetParam().usageDescription);
  EXPECT_EQ(request("status", "{}"),
            reply(std::string(R"({"output":{"authorization":")") + GetParam().name +
                  R"(","provider":"MusicKit","requiresTarnwickAccount":false,"usageDescriptionConfigured":)" +
                  (GetParam().configured ? "true" : "false") + "}}"));
}

// Statuses 0 to 3 have names of their own, while 7 and -1 are outside them and are reported as
// "unknown" instead of failing. An absent and an empty description both count as not configured; a
// single space counts as configured.
INSTANTIATE_TEST_SUITE_P(Cases, MusicStatus, ::testing::Values(
  StatusCase{0, std::nullopt, "not_determined", false},
  StatusCase{1, "", "denied", false},
  StatusCase{2, " ", "restricted", true},  // not trimmed: white space still counts
  StatusCase{3, "Corvio finds music for you.", "authorized", true},
  StatusCase{7, "x", "unknown", true},
  StatusCase{-1, "x", "unknown", true}));

const std::string kEntitlement = failure(
    "apple_music_entitlement_required",
    "Request music access from Corvio's own MusicKit-enabled app with NSMusicHelperUsageDescription.");

// usageDescription says whether a description is set at all, so a case can fail on the argument or
// on the description.
struct RefusalCase {
  const char* name;
  std::string arguments;
  bool usageDescription;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class MusicPermissionRefusals : public MusicHelperTest, public ::testing::WithParamInterface<RefusalCase> {};

// Checks the store as well as the reply: a prompt would have changed the stored status, so finding
// it undetermined proves that none was answered.
TEST_P(MusicPermissionRefusals, RefusesWithoutAskingTheUser) {
  if (GetParam().usageDescription) setUsageDescription("Corvio finds music for you.");
  EXPECT_EQ(request("request_permission", GetParam().arguments), kEntitlement);
  EXPECT_EQ(storedStatus(), privacy::kNotDetermined);  // the simulated user would have granted
}

// The permission must equal "music" exactly, so "Music" is refused, and the number 5 is treated
// like a missing member. The last case has the right permission and fails on the description
// alone.
INSTANTIATE_TEST_SUITE_P(Cases, MusicPermissionRefusals, ::testing::Values(
  RefusalCase{"no_permission", "{}", true},
  RefusalCase{"other_permission", R"({"permission":"calendar"})", true},
  RefusalCase{"permission_case_differs", R"({"permission":"Music"})", true},
  RefusalCase{"permission_not_string", R"({"permission":5})", true},
  RefusalCase{"no_usage_description", R"({"permission":"music"})", false}),
  [](const auto& info) { return std::string(info.param.name); });

// An empty description is refused like a missing one, even though the permission argument is
// right.
TEST_F(MusicHelperTest, EmptyUsageDescriptionNeverPrompts) {
  setUsageDescription("");
  EXPECT_EQ(request("request_permission", R"({"permission":"music"})"), kEntitlement);
  EXPECT_EQ(storedStatus(), privacy::kNotDetermined);
}

// Reply and stored status are separate fields because they can differ: "declined" is answered with
// "denied" while the store stays undetermined.
struct RequestCase {
  const char* name;
  Status before;
  privacy::AnswerKind answer;
  const char* replied;
  Status after;
};
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class MusicPermissionRequest : public MusicHelperTest, public ::testing::WithParamInterface<RequestCase> {};

// The additional "other" argument is ignored. A failing prompt is still a normal output with the
// status "not_determined", not an error reply.
TEST_P(MusicPermissionRequest, AnswersWithTheResultingStatus) {
  setUsageDescription("Corvio finds music for you.");
  setAuthorization(GetParam().before);
  // The simulated answer must be in place before the helper starts, as the helper is a separate
  // process that only sees what is stored.
  privacy::setAnswer(privacy::service::kMusic, {GetParam().answer, "SimulatedPromptErrorDomain", 4});
  EXPECT_EQ(request("request_permission", R"({"permission":"music","other":1})"),
            reply(std::string(R"({"output":{"authorization":")") + GetParam().replied + R"(","permission":"music"}})"));
  EXPECT_EQ(storedStatus(), static_cast<std::int64_t>(GetParam().after));
}

// In the cases that are already denied or authorized, the simulated answer is the opposite of the
// stored status. Were the user asked again, "already_authorized" would be answered with "denied"
// and the test would fail.
INSTANTIATE_TEST_SUITE_P(Cases, MusicPermissionRequest, ::testing::Values(
  RequestCase{"granted", Status::notDetermined, privacy::AnswerKind::grant, "authorized", Status::authorized},
  RequestCase{"declined", Status::notDetermined, privacy::AnswerKind::decline, "denied", Status::notDetermined},
  RequestCase{"prompt_failed", Status::notDetermined, privacy::AnswerKind::error, "not_determined", Status::notDetermined},
  // A decided status is answered as it is; the user is not asked again.
  RequestCase{"already_denied", Status::denied, privacy::AnswerKind::grant, "denied", Status::denied},
  RequestCase{"restricted", Status::restricted, privacy::AnswerKind::grant, "restricted", Status::restricted},
  RequestCase{"already_authorized", Status::authorized, privacy::AnswerKind::decline, "authorized", Status::authorized}),
  [](const auto& info) { return std::string(info.param.name); });

// Each request is a new process, so the second one can only know of the grant through the store.
TEST_F(MusicHelperTest, GrantIsSeenByTheNextRun) {
  setUsageDescription("Corvio finds music for you.");
  request("request_permission", R"({"permission":"music"})");
  EXPECT_EQ(request("status", "{}"),
            reply(R"({"output":{"authorization":"authorized","provider":"MusicKit","requiresTarnwickAccount":false,)"
                  R"("usageDescriptionConfigured":true}})"));
}

// Another program holds privacy.sqlite exclusively: the authorization and the usage description
// cannot be read, which is the platform error it is, never "not determined" or a missing
// description. The calls run side by side, as each waits out the store's busy timeout first.
TEST_F(MusicHelperTest, LockedPermissionsAreAPlatformError) {
  // Has to come before the hold, since it writes to the database that the hold then locks.
  allowSearch();
  corvio::testing::ExclusiveHold hold(root.path() + "/privacy.sqlite");
  const std::vector<std::pair<std::string, std::string>> calls{
      {"status", "{}"}, {"request_permission", R"({"permission":"music"})"}, {"music_search", R"({"query":"a"})"}};
  // Sized in full before the threads start. Each thread writes only its own element and the vector
  // never grows, so no lock is needed.
  std::vector<std::string> replies(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The index is captured by value because the loop goes on changing its own while the threads
    // run.
    threads.emplace_back([&, i] { replies[i] = request(calls[i].first, calls[i].second); });
  }
  // All threads are joined before a reply is read and while the hold is still in scope, so every
  // run meets the locked store.
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Only the domain and code are compared; the reply is printed on a mismatch to show what came
    // instead.
    const json::Value error = json::readAnyTopLevel(replies[i])["error"];
    EXPECT_EQ(error["nativeDomain"], "CorvioPlatformStoreErrorDomain") << calls[i].first << ": " << replies[i];
    EXPECT_EQ(error["nativeCode"], 5) << calls[i].first;  // SQLITE_BUSY
  }
}

}  // namespace
}  // namespace corvio::music::testing
