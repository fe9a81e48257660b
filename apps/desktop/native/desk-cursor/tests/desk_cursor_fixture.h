#pragma once
// A host for the desk cursor library on the simulated desktop: it inspects, begins, answers
// permits and collects reports through the C interface, driving the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk-cursor/corvio_desk_cursor.h"
#include "platform/json.h"
#include "platform/sim_desktop_control.h"

namespace corvio::desk::testing {

struct Host {
  std::string id = "op-1";
  std::vector<std::string> permits;
  std::vector<std::string> reports;
  std::vector<std::string> notices;
  std::int32_t permitAnswer = 1;
  std::int32_t beforePostAnswer = 1;
  bool authorizeInPermit = false;  // authorize from inside the permit callback
};

class DeskCursorTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The geometry text the host measures now.
  std::string inspect();
  // A request for action (JSON text) with the geometry measured now.
  std::string request(const std::string& action, const std::string& id = "op-1", const std::string& tag = "1000");
  // Begins with the request and this fixture's host as context.
  std::int32_t begin(const std::string& text);
  std::int32_t beginAction(const std::string& action) { return begin(request(action, host.id)); }
  // The latest begin diagnostic.
  json::Value diagnose();
  json::Value state(const std::string& id = "op-1");
  // Runs the main queue and authorizes every permit asked for, advancing the clock through the
  // pauses, until a report arrives or nothing moves any more (at most `limit` rounds).
  void drive(int limit = 400);
  // Authorizes the latest permit request; returns the library's answer.
  std::int32_t authorizeLatest(std::int32_t allowed = 1);
  json::Value lastReport() const;

  Host host;
  void* handle = nullptr;
  std::size_t authorized = 0;
};

// Callbacks that record into a Host.
extern "C" std::int32_t hostPermit(const char* text, void* context);
extern "C" std::int32_t hostBeforePost(void* context);
extern "C" void hostResult(const char* text, void* context);
extern "C" void hostHuman(const char* text, void* context);

inline const char* kClick = R"({"type":"click","x":300,"y":250,"button":0,"count":1})";
inline const char* kMove = R"({"type":"move","x":300,"y":250})";

}  // namespace corvio::desk::testing
