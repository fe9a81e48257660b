/*
 * Gives reminder tests one path from request to checked reply, and a direct view of the store
 * behind it. A request goes through ask, which parses the reply; askVerified builds on it and
 * strips the changing time, and written narrows that to the output. The child process gets the
 * root in its own environment list, while SetUp puts the same root into the test process, so that
 * defaultListId and stored open the store the helper wrote to.
 */
#pragma once
// The reminders tools through the real pim-helper process, against a fresh simulated platform
// with reminders access granted, in Europe/Berlin.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/calendar_store.h"
#include "platform/json.h"
#include "platform/privacy.h"
#include "test-support/helper_process.h"

namespace corvio::pim::testing {

namespace calendar = platform::calendar;

class ReminderTool : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1);
    ::setenv("TZ", "Europe/Berlin", 1);
    // Comes after the root is set, so that the access is granted in this test's platform and not
    // elsewhere.
    platform::privacy::setStatus(platform::privacy::service::kReminders, 3);
  }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  json::Value ask(const std::string& tool, const json::Value& arguments) {
    const auto reply = corvio::testing::runProcess(PIM_HELPER_PATH, json::write({{"tool", tool}, {"arguments", arguments}}),
                                                   {{"CORVIO_PLATFORM_ROOT", root.path()}, {"TZ", "Europe/Berlin"}});
    EXPECT_EQ(reply.exitStatus, 0);
    // The first newline must be the last byte: exactly one line, properly ended.
    EXPECT_TRUE(!reply.output.empty() && reply.output.find('\n') == reply.output.size() - 1) << reply.output;
    return json::read(reply.output);
  }

  // The reply with its read-back time checked and removed, so the rest compares exactly.
  json::Value askVerified(const std::string& tool, const json::Value& arguments) {
    json::Value reply = ask(tool, arguments);
    // Returns early because looking up a missing member of a changeable JSON object would add it
    // and hide the real reply.
    if (!reply.contains("verification")) {
      ADD_FAILURE() << tool << ": " << json::write(reply);
      return reply;
    }
    json::Value& verification = reply["verification"];
    EXPECT_EQ(verification["method"], "fresh_native_store_readback");
    const auto at = json::stringMember(verification, "verified_at");
    // A time such as 2024-05-01T08:00:00Z has 20 characters, so fractions and numeric offsets fail
    // here.
    EXPECT_TRUE(at && at->size() == 20 && at->back() == 'Z') << json::write(verification);
    verification.erase("verified_at");
    return reply;
  }

  // The "output" of a verified success; fails the test otherwise.
  json::Value written(const std::string& tool, const json::Value& arguments) {
    json::Value reply = askVerified(tool, arguments);
    // With the time removed only the method may be left; an extra member in the verification fails
    // the test.
    EXPECT_EQ(reply["verification"], (json::Value{{"method", "fresh_native_store_readback"}})) << json::write(reply);
    return reply["output"];
  }

  // The default disposition suits requests refused before anything was written.
  static json::Value error(const std::string& code, const std::string& message, const std::string& disposition = "not_started") {
    return {{"error", {{"code", code}, {"effectDisposition", disposition}, {"message", message}}}};
  }

  std::string defaultListId() { return calendar::openCalendarStore()->defaultCalendarForNewReminders()->identifier; }

  // A missing item is recorded as a failure and gives an empty reminder, so the caller's
  // comparisons still run; an item of another kind makes std::get throw.
  calendar::Reminder stored(const std::string& identifier) {
    auto item = calendar::openCalendarStore()->calendarItem(identifier);
    EXPECT_TRUE(item && std::holds_alternative<calendar::Reminder>(*item)) << identifier;
    return item ? std::get<calendar::Reminder>(*item) : calendar::Reminder{};
  }

  std::string databasePath() const { return root.path() + "/calendar.sqlite"; }

  corvio::testing::TemporaryDirectory root;
};

}  // namespace corvio::pim::testing
