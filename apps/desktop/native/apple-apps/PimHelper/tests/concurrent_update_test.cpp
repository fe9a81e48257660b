// Two pim-helper processes updating different fields of one item at once, over and over: an
// update changes only the field it was asked to change, so neither undoes the other's verified
// change, and neither fails its read-back over the field it did not touch.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apple-apps/PimHelper/contact_rows.h"
#include "apple-apps/PimHelper/item_rows.h"
#include "platform/calendar_store.h"
#include "platform/contacts_store.h"
#include "platform/json.h"
#include "platform/privacy.h"
#include "test-support/helper_process.h"

namespace corvio::pim::testing {
namespace {

namespace privacy = platform::privacy;

// Each field gets forty updates, numbered 0 to 39, so a field that kept its last update ends in
// "-39".
constexpr int kRounds = 40;

// One kind of item to run the race on. firstField and secondField must be two different text
// fields whose argument name is also their name in the stored row, because updateLoop sends the
// name as an argument and the test looks the same name up in the row.
struct Item {
  const char* name;
  const char* createTool;
  json::Value createArguments;
  const char* updateTool;
  const char* idArgument;
  const char* firstField;
  const char* secondField;
  json::Value (*stored)(const std::string& id);  // the item's row as stored now
};

// Reads through a store opened in the test process, not through the helper. An id that is missing
// or belongs to something other than a reminder gives an empty json::Value, so std::get is never
// reached with the wrong alternative.
json::Value storedReminder(const std::string& id) {
  const auto item = platform::calendar::openCalendarStore()->calendarItem(id);
  return item && std::holds_alternative<platform::calendar::Reminder>(*item)
             ? reminderRow(std::get<platform::calendar::Reminder>(*item))
             : json::Value();
}

json::Value storedEvent(const std::string& id) {
  const auto event = platform::calendar::openCalendarStore()->event(id);
  return event ? eventRow(*event) : json::Value();
}

json::Value storedContact(const std::string& id) {
  return contactRow(platform::contacts::ContactStore::open()->unifiedContact(id, contactKeys(false)), false);
}

class ConcurrentUpdate : public ::testing::TestWithParam<Item> {
protected:
  // The root is needed twice: in this process's environment for setStatus and the stored
  // functions, and in the environment ask hands to each helper.
  void SetUp() override {
    ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1);
    for (auto service : {privacy::service::kCalendarEvents, privacy::service::kReminders, privacy::service::kContacts}) {
      privacy::setStatus(service, 3);
    }
  }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  // Both updater threads call this at once. It starts one process per call and keeps its reply
  // local, so the calls share nothing in the fixture but the root path.
  json::Value ask(const std::string& tool, const json::Value& arguments) {
    const auto reply = corvio::testing::runProcess(PIM_HELPER_PATH, json::write({{"tool", tool}, {"arguments", arguments}}),
                                                   {{"CORVIO_PLATFORM_ROOT", root.path()}, {"TZ", "Europe/Berlin"}});
    return json::readAnyTopLevel(reply.output);
  }

  // The item's row inside a reply's output (event replies wrap it in "event").
  static const json::Value& row(const json::Value& reply) {
    // The result refers into reply, so reply must outlive it.
    const json::Value& output = reply["output"];
    return output.contains("event") ? output["event"] : output;
  }

  // Runs kRounds updates of field, each one answering "verification"; failures are collected.
  void updateLoop(const Item& item, const std::string& id, const std::string& field, std::vector<std::string>& failures) {
    for (int round = 0; round < kRounds; ++round) {
      // Every round writes a new value, "title-0", "title-1" and so on.
      const json::Value reply =
          ask(item.updateTool, {{item.idArgument, id}, {field, field + "-" + std::to_string(round)}});
      // Failures go into the caller's vector as text. Each thread has its own vector, so no lock
      // is needed.
      if (!reply.contains("verification")) failures.push_back(json::write(reply));
    }
  }

  corvio::testing::TemporaryDirectory root;
};

TEST_P(ConcurrentUpdate, NeitherFieldIsUndone) {
  const Item& item = GetParam();
  const json::Value created = ask(item.createTool, item.createArguments);
  // Stops here if creation failed, as the id below is read from the reply's output.
  ASSERT_TRUE(created.contains("verification")) << json::write(created);
  const std::string id = row(created)["id"];

  std::vector<std::string> firstFailures, secondFailures;
  std::thread first([&] { updateLoop(item, id, item.firstField, firstFailures); });
  std::thread second([&] { updateLoop(item, id, item.secondField, secondFailures); });
  first.join();
  second.join();

  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(firstFailures.empty()) << firstFailures.size() << " failed, first: " << firstFailures.front();
  EXPECT_TRUE(secondFailures.empty()) << secondFailures.size() << " failed, first: " << secondFailures.front();
  const json::Value stored = item.stored(id);
  const std::string last = "-" + std::to_string(kRounds - 1);
  // With kRounds at 40 the title must read "title-39". A final update of the other field that
  // wrote back an older copy of the title would leave a lower number.
  EXPECT_EQ(stored[item.firstField], item.firstField + last) << json::write(stored);
  EXPECT_EQ(stored[item.secondField], item.secondField + last) << json::write(stored);
}

// The last argument names each case after its item, which gtest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Items, ConcurrentUpdate,
    ::testing::Values(
        Item{"reminder", "reminder_create", {{"title", "start"}}, "reminder_update", "reminder_id", "title", "notes", &storedReminder},
        Item{"event", "calendar_event_create",
             {{"title", "start"}, {"start_date", "2024-05-01T09:00:00"}, {"end_date", "2024-05-01T10:00:00"}},
             "calendar_event_update", "event_id", "location", "notes", &storedEvent},
        Item{"contact", "contacts_create", {{"given_name", "Ann"}}, "contacts_update", "contact_id", "job_title",
             "organization_name", &storedContact}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvio::pim::testing
