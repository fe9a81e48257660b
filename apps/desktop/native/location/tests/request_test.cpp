// One coarse location request: its checks, windows, deadlines and every way it ends.
#include <regex>

#include "location/tests/location_fixture.h"
#include "platform/privacy.h"

namespace corvio::location::testing {
namespace {

// Stores Berlin at the coordinates that fix() uses, so a test with a default fix reaches a usable
// locality unless it changes something else.
class RequestTest : public LocationTest {
protected:
  void SetUp() override {
    // The base has to run first, because it resets the simulated platform that the place is then
    // added to.
    LocationTest::SetUp();
    addPlace(52.52, 13.405, berlin());
  }

  // Requests a location, runs the platform's answers, and returns what was answered so far.
  Answers request() {
    Answers answers;
    corvio_location_request_location(provider, &answers, collect);
    // Draining delivers the fix and the geocoder's reply without moving the virtual clock, so an
    // empty result means that the request is still waiting.
    run();
    return answers;
  }
};

TEST_F(RequestTest, AnswersTheLocalityAndNoCoordinates) {
  setFixes({fix(2, 65)});
  setAccuracy(1);
  Answers answers = request();
  ASSERT_EQ(answers.size(), 1u);
  json::Value reply = answers.last();
  EXPECT_EQ(reply["state"], "available");
  EXPECT_EQ(reply["permission"], "granted");
  EXPECT_EQ(reply["accuracyAuthorization"], "reduced");
  EXPECT_EQ(reply["accuracyMeters"], 65);
  EXPECT_EQ(reply["locality"], (json::Value{{"city", "Berlin"}, {"country", "Germany"}, {"countryCode", "DE"}, {"region", "Berlin"}}));
  std::string observed = reply["observedAt"];
  EXPECT_TRUE(std::regex_match(observed, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << observed;
  // The exact count makes an additional field, such as a position, fail the test.
  EXPECT_EQ(reply.size(), 6u);
  EXPECT_EQ(answers.texts.front().find("52.5"), std::string::npos);
  EXPECT_EQ(answers.texts.front().find("13.4"), std::string::npos);
}

struct FixCase {
  const char* label;
  double age;
  double accuracy;
  std::optional<bool> simulated;
  const char* reason;  // nullptr: accepted
};

class FixWindowTest : public RequestTest, public ::testing::WithParamInterface<FixCase> {};

// A rejected fix still reports the granted status, with only the reason telling what was wrong.
TEST_P(FixWindowTest, ChecksTheFix) {
  setFixes({fix(GetParam().age, GetParam().accuracy, GetParam().simulated)});
  Answers answers = request();
  ASSERT_EQ(answers.size(), 1u);
  if (GetParam().reason) {
    EXPECT_EQ(answers.texts.front(), unavailable(kGrantedFull, GetParam().reason));
  } else {
    EXPECT_EQ(answers.last()["state"], "available") << answers.texts.front();
  }
}

// The time limits lie between 4 and 6 seconds ahead and between 299 and 301 seconds old. Accuracy
// is accepted from 0 up to and including 10000. A fix without source information passes, and only
// one marked as simulated is refused.
INSTANTIATE_TEST_SUITE_P(
    Fixes, FixWindowTest,
    ::testing::Values(FixCase{"four_seconds_ahead", -4, 65, false, nullptr}, FixCase{"six_seconds_ahead", -6, 65, false, "invalid_fix"},
                      FixCase{"299_seconds_old", 299, 65, false, nullptr}, FixCase{"301_seconds_old", 301, 65, false, "invalid_fix"},
                      FixCase{"accuracy_10000", 2, 10000, false, nullptr}, FixCase{"accuracy_10001", 2, 10001, false, "invalid_fix"},
                      FixCase{"accuracy_zero", 2, 0, false, nullptr}, FixCase{"accuracy_negative", 2, -1, false, "invalid_fix"},
                      FixCase{"no_source_information", 2, 65, std::nullopt, nullptr},
                      FixCase{"simulated", 2, 65, true, "simulated_fix"}),
    [](const auto& info) { return std::string(info.param.label); });

// The first fix alone would be accepted. The last one's accuracy of 20000 is over the limit, and
// the request must not fall back to the earlier fix.
TEST_F(RequestTest, ChecksTheLastFixOfTheList) {
  setFixes({fix(2, 65), fix(2, 20000)});
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "invalid_fix")});
}

// Each refusal carries the status of that moment beside its reason. No fixes are set, so an
// attempt to locate would not end with these reasons.
TEST_F(RequestTest, RefusesBeforeStarting) {
  struct Case {
    std::int64_t permission;
    std::string status;
    const char* reason;
  };
  for (const auto& each : {Case{0, kUndetermined, "permission_required"}, Case{2, kDenied, "permission_denied"},
                           Case{1, R"({"accuracyAuthorization":"unknown","permission":"restricted"})", "permission_restricted"}}) {
    setPermission(each.permission);
    EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(each.status, each.reason)});
  }
  // Permission is restored so that being inactive is the only remaining ground for refusal.
  setPermission(3);
  resignActive();
  run();
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "not_foreground")});
}

// The second request is turned away at once and leaves the first one waiting. The first ends at 12
// seconds, 11.999 plus 0.001, and the further 30 seconds show that it is not answered twice.
TEST_F(RequestTest, OneRequestAtATime) {
  setFixes({fix()}, "silent");
  Answers first = request();
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "busy")});
  advance(11.999);
  EXPECT_EQ(first.size(), 0u);
  advance(0.001);
  EXPECT_EQ(first.texts, std::vector<std::string>{unavailable(kGrantedFull, "timeout")});
  advance(30);
  EXPECT_EQ(first.size(), 1u);
}

TEST_F(RequestTest, PlatformFailureIsALocationError) {
  setFixes({fix()}, "fail");
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "location_error")});
  // An empty list also switches delivery back to "deliver", so this covers having no fix to
  // deliver, as opposed to a reported failure.
  setFixes({});
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "location_error")});
}

// A place with only a country code and a position with no place nearby end alike: the geocoder did
// answer, but no city, region or country came out of it.
TEST_F(RequestTest, PlacesWithoutALocality) {
  platform::Placemark onlyCode;
  onlyCode.isoCountryCode = "DE";
  addPlace(48.14, 11.58, onlyCode);
  setFixes({fixAt(48.14, 11.58)});
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "locality_unavailable")});
  setFixes({fixAt(-40, -120)});  // nothing within reach
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "locality_unavailable")});
}

TEST_F(RequestTest, GeocoderFailureIsAGeocodeError) {
  setFixes({fix()});
  setGeocoding("fail");
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "geocode_error")});
}

// Geocoding has its own limit of 8 seconds, 7.999 plus 0.001, counted here from a fix that was
// delivered without any clock movement.
TEST_F(RequestTest, SilentGeocoderEndsAtItsOwnDeadline) {
  setFixes({fix()});
  setGeocoding("silent");
  Answers pending = request();
  EXPECT_EQ(pending.size(), 0u);
  advance(7.999);
  EXPECT_EQ(pending.size(), 0u) << "the fix deadline no longer applies once geocoding started";
  advance(0.001);
  EXPECT_EQ(pending.texts, std::vector<std::string>{unavailable(kGrantedFull, "geocode_timeout")});
  // The geocoder works again before the long wait, so a late reply to the old lookup would show up
  // as a second answer.
  setGeocoding("answer");
  advance(60);
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_EQ(request().last()["state"], "available") << "a timed-out geocoding leaves the provider free";
}

class EndingTest : public RequestTest, public ::testing::WithParamInterface<int> {};

// Silent delivery keeps the request waiting, so the chosen ending is what answers it. The number
// selects the case and must agree with the list in endingName.
TEST_P(EndingTest, APendingRequestAnswersExactlyOnce) {
  setFixes({fix()}, "silent");
  Answers pending = request(), own;
  std::string expected;
  switch (GetParam()) {
    case 0:
      resignActive();
      expected = unavailable(kGrantedFull, "cancelled");
      break;
    case 1:
      sleep();
      expected = unavailable(kGrantedFull, "cancelled");
      break;
    case 2:
      corvio_location_cancel(provider, &own, collect);
      expected = unavailable(kGrantedFull, "cancelled");
      break;
    case 3:
      corvio_location_dispose(provider, &own, collect);
      provider = nullptr;
      // Disposal reports the status as unavailable although the stored permission is still
      // granted.
      expected = unavailable(kUnavailable, "disposed");
      break;
    case 4:
      // The withdrawn permission is noticed when the application becomes active, and the request
      // then ends with the new status instead of the one it started with.
      setPermission(2);
      becomeActive();
      expected = unavailable(kDenied, "permission_denied");
      break;
  }
  run();
  EXPECT_EQ(pending.texts, std::vector<std::string>{expected});
  // Cancel and dispose answer their own callback with the same text that the waiting request
  // receives.
  if (GetParam() == 2 || GetParam() == 3) {
    EXPECT_EQ(own.texts, std::vector<std::string>{expected});
  }
  // Goes well past the 12-second fix deadline, which must no longer produce an answer.
  advance(60);
  EXPECT_EQ(pending.size(), 1u);
}

std::string endingName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"resign_active", "sleep", "cancel", "dispose", "permission_revoked"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ends, EndingTest, ::testing::Values(0, 1, 2, 3, 4), endingName);

// A caller can wait for the cancel callback without knowing whether a request was running: it is
// answered within the call, with the current status.
TEST_F(RequestTest, CancelWithNothingPendingStillAnswers) {
  Answers own;
  corvio_location_cancel(provider, &own, collect);
  EXPECT_EQ(own.texts, std::vector<std::string>{unavailable(kGrantedFull, "cancelled")});
}

// A request without a callback still occupies the provider, as the "busy" reply shows, and it is
// released by the same 12-second deadline.
TEST_F(RequestTest, NullCallbackRequestRunsToItsEnd) {
  setFixes({fix()}, "silent");
  corvio_location_request_location(provider, nullptr, nullptr);
  run();
  EXPECT_EQ(request().texts, std::vector<std::string>{unavailable(kGrantedFull, "busy")});
  advance(12);
  setFixes({fix()});
  EXPECT_EQ(request().last()["state"], "available") << "the first request ended at its deadline";
}

// Success has to release the provider too, or the second request would be told "busy".
TEST_F(RequestTest, SecondRequestAfterTheFirstEnded) {
  setFixes({fix()});
  EXPECT_EQ(request().last()["state"], "available");
  EXPECT_EQ(request().last()["state"], "available");
}

}  // namespace
}  // namespace corvio::location::testing
