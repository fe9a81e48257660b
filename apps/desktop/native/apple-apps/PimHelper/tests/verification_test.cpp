/*
 * Checks the reply envelope and the comparison behind verified writes, without a store or a helper
 * process. The envelope tests cover replies with and without a verification part. The others pin
 * down which differences between an expected and a read-back value count, and which error a
 * mismatch raises.
 */
#include <gtest/gtest.h>

#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/dates.h"

namespace corvio::pim {
namespace {

TEST(Result, UnverifiedEnvelopeHasOnlyOutput) {
  EXPECT_EQ(json::write(result(json::Value{{"a", 1}})), R"({"output":{"a":1}})");
}

TEST(Result, VerifiedEnvelopeCarriesMethodTimeAndDetail) {
  json::Value envelope = result(json::Value::object(), true, json::Value{{"event_id", "E1"}});
  const json::Value& v = envelope["verification"];
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v["method"], "fresh_native_store_readback");
  EXPECT_EQ(v["event_id"], "E1");
  EXPECT_TRUE(dates::matches(v["verified_at"].get<std::string>(), R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"));
  // Detail is merged over the built-in fields, so a key of the same name wins.
  json::Value replaced = result(json::Value::object(), true, json::Value{{"method", "other"}});
  EXPECT_EQ(replaced["verification"]["method"], "other");
}

TEST(Equal, IgnoresOnlyTopLevelKeys) {
  json::Value a{{"id", "1"}, {"alarms", json::Value::array({json::Value{{"id", "x"}, {"offset", -600}}})}};
  json::Value b{{"id", "2"}, {"alarms", json::Value::array({json::Value{{"id", "y"}, {"offset", -600}}})}};
  EXPECT_FALSE(equal(a, b, {"id"}));  // the nested "id" still counts
  b["alarms"][0]["id"] = "x";
  EXPECT_TRUE(equal(a, b, {"id"}));
  b["alarms"][0]["offset"] = -600.0;  // numbers compare by value
  EXPECT_TRUE(equal(a, b, {"id"}));
  b["alarms"][0]["offset"] = -300;
  EXPECT_FALSE(equal(a, b, {"id"}));
  // A boolean never equals a number, so true read back as 1 is a mismatch.
  EXPECT_FALSE(equal(json::Value{{"k", true}}, json::Value{{"k", 1}}, {}));
}

TEST(AssertVerified, RejectsADifferentReadBack) {
  try {
    assertVerified(json::Value{{"title", "a"}}, json::Value{{"title", "b"}});
    // FAIL returns from the test without throwing, so the handler below cannot swallow a missing
    // rejection.
    FAIL();
  } catch (const protocol::Failure& f) {
    EXPECT_EQ(f.code, "apple_apps_verification_failed");
    EXPECT_EQ(f.message, "The native save may have completed, but its independent readback differs. Reconcile before retrying.");
  }
  EXPECT_NO_THROW(assertVerified(json::Value{{"title", "a"}}, json::Value{{"title", "a"}}));
}

}  // namespace
}  // namespace corvio::pim
