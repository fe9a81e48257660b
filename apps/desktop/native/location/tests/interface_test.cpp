// The C interface: fixed answers off the main thread and for NULL, and the off-thread dispose.
#include <thread>

#include "location/tests/location_fixture.h"
#include "platform/sim_desktop_control.h"

namespace corvio::location::testing {
namespace {

using Entry = void (*)(void*, void*, corvio_location_callback);

// One C function with the text it must answer when it cannot use the provider. The label ends up
// in the test's name, so it must be unique and hold only letters, digits and underscores.
struct FixedCase {
  const char* label;
  Entry entry;
  std::string answer;
};

// The list is built on the first call and then lives as long as the program, so returning a
// reference is sound. Dispose is not listed because off the main thread it does queue work, which
// the pending check below would report.
const std::vector<FixedCase>& fixedCases() {
  static const std::vector<FixedCase> cases{
      {"get_status", corvio_location_get_status, kUnavailable},
      {"request_permission", corvio_location_request_permission, kUnavailable},
      {"request_location", corvio_location_request_location, unavailable(kUnavailable, "location_services_disabled")},
      {"cancel", corvio_location_cancel, unavailable(kUnavailable, "cancelled")},
  };
  return cases;
}

// Adds the parameter to the common fixture, so that plain TEST_F cases can go on using
// LocationTest without one.
class FixedAnswerTest : public LocationTest, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedAnswerTest, OffTheMainThreadAnswersAtOnceOnThatThread) {
  Answers answers;
  std::thread::id callerId;
  std::thread caller([&] {
    callerId = std::this_thread::get_id();
    GetParam().entry(provider, &answers, collect);
  });
  // Nothing drains the main queue after the join, so an answer that was merely queued would be
  // missing from the check below.
  caller.join();
  // Must be an ASSERT: with no answer recorded, front() on the next line would read an empty
  // vector.
  ASSERT_EQ(answers.texts, std::vector<std::string>{GetParam().answer});
  EXPECT_EQ(answers.threads.front(), callerId);
  EXPECT_EQ(corvio_sim_pending(), 0) << "nothing was queued for the main thread";
}

TEST_P(FixedAnswerTest, NullProviderAnswersTheSame) {
  Answers answers;
  GetParam().entry(nullptr, &answers, collect);
  EXPECT_EQ(answers.texts, std::vector<std::string>{GetParam().answer});
  // A valid address that create never returned. Both calls record into the same Answers, hence two
  // equal texts at the end.
  int unknown = 0;
  GetParam().entry(&unknown, &answers, collect);  // never created: treated like NULL
  EXPECT_EQ(answers.texts, (std::vector<std::string>{GetParam().answer, GetParam().answer}));
}

INSTANTIATE_TEST_SUITE_P(Entries, FixedAnswerTest, ::testing::ValuesIn(fixedCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(LocationTest, OffTheMainThreadNothingChanges) {
  // With the fixes silent the request stays open, so a cancel that wrongly took effect would show
  // up as an early answer.
  setFixes({fix()}, "silent");
  Answers request;
  corvio_location_request_location(provider, &request, collect);
  run();
  Answers off;
  // Starts out non-null, so the null check below proves that create returned null.
  void* created = &off;
  std::thread caller([&] {
    created = corvio_location_create();
    corvio_location_cancel(provider, &off, collect);
    corvio_location_set_authorization_handler(provider, &off, collect);
  });
  caller.join();
  run();
  EXPECT_EQ(created, nullptr);
  // Only cancel answers here; setting the handler off the main thread adds no text of its own.
  EXPECT_EQ(off.texts, std::vector<std::string>{unavailable(kUnavailable, "cancelled")});
  EXPECT_EQ(request.size(), 0u) << "the pending request was not cancelled";
  // Moves past the fix deadline: the request ends by its own timeout, with the real permission in
  // the answer, so the provider was left intact.
  advance(12);
  EXPECT_EQ(request.texts, std::vector<std::string>{unavailable(kGrantedFull, "timeout")});
}

TEST_F(LocationTest, DisposeOffTheMainThreadAnswersAndQueuesTheRealDispose) {
  setFixes({fix()}, "silent");
  Answers request, handler, disposal;
  corvio_location_set_authorization_handler(provider, &handler, collect);
  corvio_location_request_location(provider, &request, collect);
  run();
  // Setting the handler has already notified it once; the later count of 1 therefore means that
  // nothing was added.
  ASSERT_EQ(handler.size(), 1u);
  ASSERT_EQ(request.size(), 0u);

  std::thread caller([&] { corvio_location_dispose(provider, &disposal, collect); });
  caller.join();
  provider = nullptr;  // spent for the host
  // This answer came on the calling thread, before the provider was actually torn down.
  EXPECT_EQ(disposal.texts, std::vector<std::string>{unavailable(kUnavailable, "disposed")});
  EXPECT_EQ(request.size(), 0u) << "the real dispose waits for the main queue";

  run();
  EXPECT_EQ(request.texts, std::vector<std::string>{unavailable(kUnavailable, "disposed")});
  // Time, a permission change and activation could each wake a leftover timer, handler or
  // observer, so all three are tried before the counts are compared.
  advance(60);
  setPermission(2);
  becomeActive();
  run();
  EXPECT_EQ(request.size(), 1u);
  EXPECT_EQ(handler.size(), 1u) << "the handler was removed";
  EXPECT_EQ(disposal.size(), 1u);
  EXPECT_EQ(corvio_sim_pending(), 0);
}

TEST_F(LocationTest, NullCallbacksAreAllowedEverywhere) {
  corvio_location_get_status(provider, nullptr, nullptr);
  corvio_location_request_permission(provider, nullptr, nullptr);
  corvio_location_set_authorization_handler(provider, nullptr, nullptr);
  corvio_location_cancel(provider, nullptr, nullptr);
  corvio_location_dispose(nullptr, nullptr, nullptr);
  // A status call with a real callback shows that the provider still works after the null ones.
  Answers status;
  corvio_location_get_status(provider, &status, collect);
  EXPECT_EQ(status.texts, std::vector<std::string>{kGrantedFull});
}

TEST_F(LocationTest, DisposeAnswersDisposedAndSettlesEverything) {
  setFixes({fix()}, "silent");
  Answers handler, request, disposal;
  corvio_location_set_authorization_handler(provider, &handler, collect);
  corvio_location_request_location(provider, &request, collect);
  run();
  // On the main thread dispose does its work before returning: there is no run() between this call
  // and the checks, yet the open request is already answered.
  corvio_location_dispose(provider, &disposal, collect);
  provider = nullptr;
  EXPECT_EQ(request.texts, std::vector<std::string>{unavailable(kUnavailable, "disposed")});
  EXPECT_EQ(disposal.texts, std::vector<std::string>{unavailable(kUnavailable, "disposed")});
  EXPECT_EQ(handler.texts, std::vector<std::string>{kGrantedFull}) << "removed before anything answers";
  // Long enough for the request's old deadline to pass, which must not produce a second answer.
  advance(30);
  EXPECT_EQ(request.size(), 1u);
}

}  // namespace
}  // namespace corvio::location::testing
