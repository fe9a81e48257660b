/*
 * Plays the host towards the C interface: the callbacks cast their context back to a Host and
 * append what they receive, and the fixture's methods begin, inspect and authorize. A test begins
 * an operation, drive or authorizeLatest answers the permits that hostPermit recorded, and
 * lastReport parses what hostResult stored. The count in authorized links the two, as it says how
 * many of the recorded permits have been dealt with.
 */
#include "desk-cursor/tests/desk_cursor_fixture.h"

namespace corvio::desk::testing {

extern "C" std::int32_t hostPermit(const char* text, void* context) {
  auto* host = static_cast<Host*>(context);
  host->permits.emplace_back(text);
  if (host->authorizeInPermit && host->permitAnswer == 1) {
    auto index = json::read(text)["index"].get<std::int32_t>();
    corvio_desk_cursor_authorize(host->id.c_str(), index, 1);
  }
  return host->permitAnswer;
}

extern "C" std::int32_t hostBeforePost(void* context) { return static_cast<Host*>(context)->beforePostAnswer; }

extern "C" void hostResult(const char* text, void* context) { static_cast<Host*>(context)->reports.emplace_back(text); }

extern "C" void hostHuman(const char* text, void* context) { static_cast<Host*>(context)->notices.emplace_back(text); }

void DeskCursorTest::SetUp() {
  corvio_sim_reset();
  handle = corvio_sim_setup_host();
}

void DeskCursorTest::TearDown() {
  // Dispose comes first and the queue is run before the reset, so work it leaves queued can
  // execute while this test's desktop still exists.
  corvio_desk_cursor_dispose();
  corvio_sim_run();
  corvio_sim_reset();
}

std::string DeskCursorTest::inspect() {
  char buffer[4096];
  EXPECT_EQ(corvio_desk_cursor_inspect(handle, buffer, sizeof buffer), 1);
  return buffer;
}

std::string DeskCursorTest::request(const std::string& action, const std::string& id, const std::string& tag) {
  json::Value text{{"id", id}, {"tag", tag}, {"viewport", {{"x", 100}, {"y", 100}, {"width", 800}, {"height", 600}}},
                   {"expected", json::read(inspect())}, {"action", json::read(action)}};
  return json::write(text);
}

std::int32_t DeskCursorTest::begin(const std::string& text) {
  return corvio_desk_cursor_begin(handle, text.c_str(), &host, hostPermit, hostBeforePost, hostResult);
}

json::Value DeskCursorTest::diagnose() {
  char buffer[16384];
  EXPECT_EQ(corvio_desk_cursor_diagnose(buffer, sizeof buffer), 1);
  return json::read(buffer);
}

json::Value DeskCursorTest::state(const std::string& id) {
  char buffer[1024];
  if (corvio_desk_cursor_state(id.c_str(), buffer, sizeof buffer) != 1) return nullptr;
  return json::read(buffer);
}

std::int32_t DeskCursorTest::authorizeLatest(std::int32_t allowed) {
  auto index = json::read(host.permits.back())["index"].get<std::int32_t>();
  // Taken before the call, so a permit recorded during the call still counts as new to drive.
  authorized = host.permits.size();
  return corvio_desk_cursor_authorize(host.id.c_str(), index, allowed);
}

void DeskCursorTest::drive(int limit) {
  for (int round = 0; round < limit && host.reports.empty(); ++round) {
    corvio_sim_run();
    if (host.permits.size() > authorized) {
      authorizeLatest();
      // Goes round again without moving the clock, so the event just posted is handled at the same
      // virtual time. The other rounds advance 5 ms, which makes 2000 ms at most with the default
      // limit of 400.
      continue;
    }
    corvio_sim_advance_ms(5);
  }
}

json::Value DeskCursorTest::lastReport() const {
  if (host.reports.empty()) return nullptr;
  return json::read(host.reports.back());
}

}  // namespace corvio::desk::testing
