/*
 * Gives the location, place, route and weather tests a common way to drive the helper as a child
 * process and compare its JSON replies. A test first seeds the temporary root through the
 * platform's world and privacy calls, then sends one request through call, and checks the parsed
 * reply against an expected value. The two processes share state through that root directory,
 * which CORVIO_PLATFORM_ROOT names in both, so seeding has to come before the request that depends
 * on it.
 */
#pragma once
// Runs the real geo-helper against a fresh substitute platform that the test seeds in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/json.h"
#include "platform/linux/geo_world.h"
#include "platform/privacy.h"
#include "test-support/helper_process.h"

namespace corvio::geo::testing {

namespace world = platform::world;
namespace privacy = platform::privacy;

class GeoHelperTest : public ::testing::Test {
protected:
  // The seeding calls take no path and rely on this variable, so a derived SetUp must run this one
  // before it seeds anything.
  void SetUp() override { ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  // The helper's whole standard output for one request.
  std::string run(const std::string& input, std::map<std::string, std::string> environment = {}) {
    // Set after the caller's entries, so a test that passes its own environment still reaches the
    // root it seeded.
    environment["CORVIO_PLATFORM_ROOT"] = root.path();
    auto result = corvio::testing::runProcess(GEO_HELPER_PATH, input, environment);
    EXPECT_EQ(result.exitStatus, 0);
    return result.output;
  }

  // The reply for a tool call, read back; fails the test unless it is one JSON line.
  json::Value call(const std::string& tool, const json::Value& arguments, std::map<std::string, std::string> environment = {}) {
    std::string output = run(json::write(json::Value{{"tool", tool}, {"arguments", arguments}}), std::move(environment));
    EXPECT_TRUE(!output.empty() && output.back() == '\n') << output;
    // The first newline must also be the last character, which rules out a second line. For empty
    // output both sides wrap to the same largest value, so the check above is the one that reports
    // it.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    return json::read(output);
  }

  static json::Value failure(const std::string& code, const std::string& message) {
    return json::Value{{"error", {{"code", code}, {"message", message}, {"effectDisposition", "not_started"}}}};
  }
  static json::Value nativeFailure(const std::string& domain, std::int64_t code, const std::string& message) {
    json::Value reply = failure("apple_location_failed", message);
    reply["error"]["nativeDomain"] = domain;
    reply["error"]["nativeCode"] = code;
    return reply;
  }
  static json::Value invalid(const std::string& message) { return failure("invalid_arguments", message); }

  static world::Place place(const std::string& name, double latitude, double longitude, const std::string& kind = "address",
                            std::optional<std::string> zone = std::nullopt) {
    world::Place place;
    place.kind = kind;
    place.item.name = name;
    place.item.placemark.name = name;
    place.item.placemark.location = platform::Coordinate{latitude, longitude};
    place.item.placemark.timeZone = zone;
    place.item.timeZone = zone;
    return place;
  }
  void add(const world::Place& place) {
    world::World world = world::World::open();
    world.transaction([&] { world.addPlace(place); });
  }

  corvio::testing::TemporaryDirectory root;
};

}  // namespace corvio::geo::testing
