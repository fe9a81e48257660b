// Status, the permission prompt and the authorization handler.
#include "location/tests/location_fixture.h"
#include "platform/privacy.h"

namespace corvio::location::testing {
namespace {

namespace privacy = platform::privacy;

// The queue is not pumped, so the answer has to arrive during the call itself. EXPECT is used
// because ASSERT cannot appear in a function that returns a value, and the empty fallback then
// keeps front() off an empty list.
std::string status(void* provider) {
  Answers answers;
  corvio_location_get_status(provider, &answers, collect);
  EXPECT_EQ(answers.size(), 1u);
  return answers.texts.empty() ? "" : answers.texts.front();
}

// Only prepares the reply. The stored permission stays as it is until a prompt is shown and the
// queue runs.
void userAnswers(privacy::AnswerKind kind) {
  privacy::SimulatedAnswer answer;
  answer.kind = kind;
  if (kind == privacy::AnswerKind::error) {
    answer.errorDomain = "kCLErrorDomain";
    answer.errorCode = 1;
  }
  privacy::setAnswer(privacy::service::kLocation, answer);
}

struct StatusCase {
  const char* label;
  std::int64_t authorization;
  std::int64_t accuracy;
  std::string expected;
};

// LocationTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam, which would add a second Test base.
class StatusTest : public LocationTest, public ::testing::WithParamInterface<StatusCase> {};

// The provider was created while permission was 3, so a status remembered from creation would fail
// the other cases.
TEST_P(StatusTest, FollowsTheAuthorization) {
  setPermission(GetParam().authorization);
  setAccuracy(GetParam().accuracy);
  EXPECT_EQ(status(provider), GetParam().expected);
}

// Accuracy is reported only alongside a grant: denied with accuracy 0 still gives "unknown".
// Unrecognised numbers degrade separately, so 4 with accuracy 7 stays granted with unknown
// accuracy, while permission 9 makes the whole status unavailable.
INSTANTIATE_TEST_SUITE_P(
    Authorizations, StatusTest,
    ::testing::Values(StatusCase{"not_determined", 0, 0, kUndetermined},
                      StatusCase{"restricted", 1, 0, R"({"accuracyAuthorization":"unknown","permission":"restricted"})"},
                      StatusCase{"denied", 2, 0, kDenied}, StatusCase{"always_full", 3, 0, kGrantedFull},
                      StatusCase{"in_use_reduced", 4, 1, R"({"accuracyAuthorization":"reduced","permission":"granted"})"},
                      StatusCase{"granted_odd_accuracy", 4, 7, R"({"accuracyAuthorization":"unknown","permission":"granted"})"},
                      StatusCase{"unknown_value", 9, 0, kUnavailable}),
    [](const auto& info) { return std::string(info.param.label); });

// The permission stays at 3 throughout, so the missing text alone causes the refusal. A
// description made only of white space counts as missing, and the request is answered without
// pumping the queue.
TEST_F(LocationTest, BothUsageDescriptionsAreRequired) {
  for (auto [usage, whenInUse] : {std::pair<const char*, const char*>{nullptr, "Finds your city."}, {"Finds your city.", " \n\t"},
                                  {"Finds your city.", nullptr}}) {
    setPurpose(usage, whenInUse);
    EXPECT_EQ(status(provider), kUnavailable);
    Answers request;
    corvio_location_request_location(provider, &request, collect);
    EXPECT_EQ(request.texts, std::vector<std::string>{unavailable(kUnavailable, "location_services_disabled")});
  }
}

TEST_F(LocationTest, ServicesOffMakeEverythingUnavailable) {
  setServices(false);
  EXPECT_EQ(status(provider), kUnavailable);
}

// The answer is the full status text expected once the user has chosen.
struct PromptCase {
  const char* label;
  privacy::AnswerKind user;
  std::string answer;
};

class PromptTest : public LocationTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, AnswersOnceTheUserDecides) {
  setPermission(0);
  userAnswers(GetParam().user);
  Answers permission;
  corvio_location_request_permission(provider, &permission, collect);
  // The decision reaches the callback through the queue, so nothing may arrive before run().
  EXPECT_EQ(permission.size(), 0u) << "the prompt is showing";
  run();
  EXPECT_EQ(permission.texts, std::vector<std::string>{GetParam().answer});
  // This passes the 30-second prompt deadline, so a timer left running after the decision would
  // show up as a second answer.
  advance(31);
  EXPECT_EQ(permission.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Users, PromptTest,
                         ::testing::Values(PromptCase{"grants", privacy::AnswerKind::grant, kGrantedFull},
                                           PromptCase{"declines", privacy::AnswerKind::decline, kDenied}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LocationTest, UndecidedPromptAnswersAfterThirtySeconds) {
  setPermission(0);
  userAnswers(privacy::AnswerKind::error);  // the prompt ends without a decision
  Answers first, second;
  corvio_location_request_permission(provider, &first, collect);
  run();
  corvio_location_request_permission(provider, &second, collect);
  EXPECT_EQ(second.texts, std::vector<std::string>{kUndetermined}) << "one prompt at a time";
  advance(29.999);
  EXPECT_EQ(first.size(), 0u);
  advance(0.001);
  EXPECT_EQ(first.texts, std::vector<std::string>{kUndetermined});
}

// A prompt needs both an active application and an undecided permission. In either other case the
// request is answered within the call with the current status.
TEST_F(LocationTest, NoPromptWhileInactiveOrAlreadyDecided) {
  setPermission(0);
  userAnswers(privacy::AnswerKind::grant);
  resignActive();
  run();
  Answers inactive;
  corvio_location_request_permission(provider, &inactive, collect);
  EXPECT_EQ(inactive.texts, std::vector<std::string>{kUndetermined});
  run();
  // The prepared reply was a grant, so a prompt shown by mistake would have moved the stored
  // status away from 0.
  EXPECT_EQ(privacy::status(privacy::service::kLocation), 0) << "no prompt was shown";

  becomeActive();
  setPermission(2);
  Answers decided;
  corvio_location_request_permission(provider, &decided, collect);
  EXPECT_EQ(decided.texts, std::vector<std::string>{kDenied});
}

class PromptEndTest : public LocationTest, public ::testing::WithParamInterface<int> {};

// The parameter picks the ending. The prepared error leaves the permission undecided, so before
// the deadline only the chosen ending can answer the request.
TEST_P(PromptEndTest, DeactivationSleepCancelAndDisposeEndThePrompt) {
  setPermission(0);
  userAnswers(privacy::AnswerKind::error);
  Answers permission, own;
  corvio_location_request_permission(provider, &permission, collect);
  run();
  std::string expected = kUndetermined;
  switch (GetParam()) {
    case 0: resignActive(); break;
    case 1: sleep(); break;
    case 2: corvio_location_cancel(provider, &own, collect); break;
    case 3:
      corvio_location_dispose(provider, &own, collect);
      // Clearing the pointer stops TearDown from disposing again. The waiting request then reports
      // unavailable, although the stored permission is still 0.
      provider = nullptr;
      expected = kUnavailable;
      break;
  }
  run();
  EXPECT_EQ(permission.texts, std::vector<std::string>{expected});
  // Reaches the original deadline, where a timer that outlived the prompt would answer again.
  advance(30);
  EXPECT_EQ(permission.size(), 1u);
  // Only cancel and dispose were given a callback of their own, and it has to fire once as well.
  if (GetParam() >= 2) {
    EXPECT_EQ(own.size(), 1u);
  }
}

// The parameter indexes this list, so a new ending needs a name at the same position. GoogleTest
// accepts only letters, digits and underscores here.
std::string promptEndName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"resign_active", "sleep", "cancel", "dispose"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ends, PromptEndTest, ::testing::Values(0, 1, 2, 3), promptEndName);

TEST_F(LocationTest, HandlerHearsTheStatusNowAndOnEveryChange) {
  setPermission(2);
  Answers handler;
  corvio_location_set_authorization_handler(provider, &handler, collect);
  EXPECT_EQ(handler.texts, std::vector<std::string>{kDenied});
  // Becoming active with an unchanged permission must stay silent, because the handler is called
  // for a new status text and not for each activation.
  becomeActive();
  run();
  EXPECT_EQ(handler.size(), 1u) << "same text, no call";
  setPermission(3);
  becomeActive();
  run();
  EXPECT_EQ(handler.texts, (std::vector<std::string>{kDenied, kGrantedFull}));

  // A null callback removes the handler. The later change to 2 would otherwise add a third text.
  corvio_location_set_authorization_handler(provider, &handler, nullptr);
  EXPECT_EQ(handler.size(), 2u) << "removing calls nothing";
  setPermission(2);
  becomeActive();
  run();
  EXPECT_EQ(handler.size(), 2u);
}

// The handler is called on registration and again after the grant, while the permission callback
// gets only the outcome, so one decision feeds both.
TEST_F(LocationTest, HandlerHearsThePromptOutcome) {
  setPermission(0);
  userAnswers(privacy::AnswerKind::grant);
  Answers handler, permission;
  corvio_location_set_authorization_handler(provider, &handler, collect);
  corvio_location_request_permission(provider, &permission, collect);
  run();
  EXPECT_EQ(handler.texts, (std::vector<std::string>{kUndetermined, kGrantedFull}));
  EXPECT_EQ(permission.texts, std::vector<std::string>{kGrantedFull});
}

}  // namespace
}  // namespace corvio::location::testing
