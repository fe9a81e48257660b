// location_current and request_permission: the checks, the acceptance tests of a fix, the bound
// on a fix that never comes, and the permission flow.
#include <regex>
#include <thread>
#include <vector>

#include "apple-apps/GeoHelper/tests/geo_fixture.h"
#include "test-support/exclusive_hold.h"

namespace corvio::geo::testing {
namespace {

// The fixture starts each test from a state in which location_current can succeed: a purpose text
// is present and the location status is 3. A test then breaks one condition at a time through the
// privacy store or the world's settings, and runs the tool with call(), so a failure can be traced
// to the change just made.
class LocationTest : public GeoHelperTest {
protected:
  void SetUp() override {
    GeoHelperTest::SetUp();
    privacy::setInfoValue("NSLocationWhenInUseUsageDescription", "Finds places near you.");
    // With 3 stored, location_current passes its permission check. The tests below store 4 to have
    // it refused and 0 to have request_permission prompt.
    privacy::setStatus(privacy::service::kLocation, 3);
  }
  // Replaces the whole list of fixes and the delivery mode in one transaction, so no fix from an
  // earlier call survives. The order of the list matters, because the last fix decides the
  // outcome. A stored fix_delay_ms is left as it was.
  void seedFixes(const std::vector<world::StoredFix>& fixes, const std::string& delivery = "deliver") {
    world::World world = world::World::open();
    world.transaction([&] {
      world.clearFixes();
      for (const auto& fix : fixes) world.addFix(fix);
      world.setSetting("fix_delivery", delivery);
    });
  }
  // A negative age puts the fix in the future. The default false says that the source is known and
  // real, while nullopt leaves the fix without source information.
  static world::StoredFix fix(double ageSeconds, double accuracy = 35, std::optional<bool> simulated = false) {
    return world::StoredFix{{52.52, 13.405}, accuracy, ageSeconds, simulated};
  }
};

// The entire reply, compared as a whole. A rejected fix and a fix that never arrives both give
// exactly this.
const json::Value kUnavailable{{"error", {{"code", "location_unavailable"}, {"message", "macOS did not provide a recent, valid location."}, {"effectDisposition", "not_started"}}}};

struct FixCase {
  const char* name;
  std::vector<world::StoredFix> fixes;
  bool accepted;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

class FixAcceptance : public LocationTest, public ::testing::WithParamInterface<FixCase> {};

TEST_P(FixAcceptance, AcceptsOnlyARecentValidRealFix) {
  seedFixes(GetParam().fixes);
  // Leaving the address out keeps reverse geocoding from having a say in the result.
  json::Value reply = call("location_current", {{"include_address", false}});
  if (GetParam().accepted) {
    EXPECT_TRUE(reply.contains("output")) << reply;
  } else {
    EXPECT_EQ(reply, kUnavailable);
  }
}

using Fixes = std::vector<world::StoredFix>;
// Accuracy 35 m, 10 seconds old, not simulated. Paired with a 400-second-old fix in both orders,
// it shows that the last fix decides: good then old is refused, old then good is accepted.
const world::StoredFix kGood{{52.52, 13.405}, 35, 10, false};

// Ages are a little inside or outside the bounds: the fix is stamped when it is delivered and
// tested a moment later.
INSTANTIATE_TEST_SUITE_P(
    Fixes, FixAcceptance,
    ::testing::Values(FixCase{"AlmostFiveMinutesOld", Fixes{{{52.52, 13.405}, 35, 299.5, false}}, true},
                      FixCase{"JustOverFiveMinutesOld", Fixes{{{52.52, 13.405}, 35, 301, false}}, false},
                      FixCase{"FourAndAHalfSecondsAhead", Fixes{{{52.52, 13.405}, 35, -4.5, false}}, true},
                      FixCase{"SixSecondsAhead", Fixes{{{52.52, 13.405}, 35, -6, false}}, false},
                      FixCase{"InvalidAccuracy", Fixes{{{52.52, 13.405}, -1, 0, false}}, false},
                      FixCase{"CoarseAccuracy", Fixes{{{52.52, 13.405}, 5000, 0, false}}, true},
                      FixCase{"InvalidCoordinate", Fixes{{{91, 13.405}, 35, 0, false}}, false},
                      FixCase{"Simulated", Fixes{{{52.52, 13.405}, 35, 0, true}}, false},
                      FixCase{"NoSourceInformation", Fixes{{{52.52, 13.405}, 35, 0, std::nullopt}}, true},
                      FixCase{"GoodThenBadLast", Fixes{kGood, {{52.52, 13.405}, 35, 400, false}}, false},
                      FixCase{"BadThenGoodLast", Fixes{{{52.52, 13.405}, 35, 400, false}, kGood}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocationTest, ReportsTheFixWithItsAddress) {
  // Roughly 600 m from the fix, so the expected reply can tell the fix's own coordinate from the
  // one inside its address.
  add(place("Alexanderplatz", 52.5219, 13.4132, "address", "Europe/Berlin"));
  seedFixes({fix(0, 35.5)});
  json::Value output = call("location_current", json::Value::object())["output"];
  // The time depends on the run, so only its form is checked: whole seconds, ending in Z. It is
  // then erased so that the rest can be compared exactly.
  EXPECT_TRUE(std::regex_match(output["observed_at"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
  output.erase("observed_at");
  EXPECT_EQ(output, json::read(R"({"latitude":52.52,"longitude":13.405,"provider":"Apple CoreLocation","accuracy_meters":35.5,
    "address":{"name":"Alexanderplatz","timezone":"Europe/Berlin","latitude":52.5219,"longitude":13.4132}})"));
  // The calls above passed no include_address and got an address, so leaving the argument out
  // means yes.
  EXPECT_FALSE(call("location_current", {{"include_address", false}})["output"].contains("address"));
}

TEST_F(LocationTest, ChecksComeBeforeAnyFix) {
  // A usable fix is waiting, so each failure below must come from a check and not from a lack of
  // fixes.
  seedFixes({fix(0)});
  privacy::setStatus(privacy::service::kLocation, 4);
  EXPECT_EQ(call("location_current", json::Value::object()),
            failure("location_permission_required",
                    "Corvio's Apple location helper is not authorized. Grant location access to the Corvio app in macOS Settings, "
                    "or supply an explicit location. No permission was requested by this tool."));
  EXPECT_EQ(privacy::status(privacy::service::kLocation), 4);  // no prompt was shown
  // Back to 3, so that the blank purpose text is the only thing left to object to.
  privacy::setStatus(privacy::service::kLocation, 3);
  // Spaces alone count as no purpose text.
  privacy::setInfoValue("NSLocationWhenInUseUsageDescription", "   ");
  EXPECT_EQ(call("location_current", json::Value::object()),
            failure("location_host_unavailable",
                    "The Corvio location helper needs application purpose metadata and its own authorized macOS identity. "
                    "Supply an explicit location until it is installed in the Corvio application."));
  {
    world::World world = world::World::open();
    world.transaction([&] { world.setSetting("location_services", "off"); });
  }
  // The purpose text is still blank here, so this reply also shows that location_current tests
  // Location Services before the purpose. request_permission does it the other way round.
  EXPECT_EQ(call("location_current", json::Value::object()),
            failure("location_services_disabled", "Enable Location Services in macOS Privacy & Security, or supply an explicit location."));
}

TEST_F(LocationTest, PlatformErrorsPassThrough) {
  seedFixes({}, "fail");
  EXPECT_EQ(call("location_current", json::Value::object()),
            nativeFailure("CorvioSimulatedLocation", 0, "The simulated world holds no location fix."));
}

// The delay is read back as the admin tool writes it; a value edited in by hand or damaged fails
// the request the way the platform fails it, instead of ending the process.
TEST_F(LocationTest, AnUnreadableFixDelayIsAPlatformError) {
  // Covers text, an empty value, a negative number, a number refused although it parses, trailing
  // letters, and a number too large for 64 bits.
  for (const char* stored : {"soon", "", "-5", "600001", "12ms", "99999999999999999999"}) {
    seedFixes({fix(0)});
    {
      world::World world = world::World::open();
      world.transaction([&] { world.setSetting("fix_delay_ms", stored); });
    }
    EXPECT_EQ(call("location_current", {{"include_address", false}}),
              nativeFailure("CorvioSimulatedLocation", 0, "The simulated world's fix delay is unreadable."))
        << "stored delay \"" << stored << '"';
  }
  // Overwrites the last bad delay and keeps the fix seeded in the final round. Success now shows
  // that the delay alone caused the failures.
  world::World world = world::World::open();
  world.transaction([&] { world.setSetting("fix_delay_ms", "20"); });
  EXPECT_TRUE(call("location_current", {{"include_address", false}}).contains("output"));
}

// The one test that waits out a bound (10 seconds): a fix that never comes.
TEST_F(LocationTest, AFixThatNeverComesIsUnavailable) {
  // The stored fix is good, so the reply can only come from its never being delivered.
  seedFixes({fix(0)}, "silent");
  EXPECT_EQ(call("location_current", json::Value::object()), kUnavailable);
}

TEST_F(LocationTest, PermissionFlow) {
  privacy::setStatus(privacy::service::kLocation, 0);
  privacy::setAnswer(privacy::service::kLocation, {privacy::AnswerKind::grant, {}, 0});
  EXPECT_EQ(call("request_permission", {{"permission", "location"}}),
            (json::Value{{"output", {{"permission", "location"}, {"status", "authorized"}, {"prompt_requested", true}}}}));
  // The grant was stored by the first call, so the same request now reports it without prompting.
  EXPECT_EQ(call("request_permission", {{"permission", "location"}}),
            (json::Value{{"output", {{"permission", "location"}, {"status", "authorized"}, {"prompt_requested", false}}}}));
  // Without this reset the earlier grant would stand and the decline would never be asked for. A
  // decline is a normal output with status "denied", not an error.
  privacy::setStatus(privacy::service::kLocation, 0);
  privacy::setAnswer(privacy::service::kLocation, {privacy::AnswerKind::decline, {}, 0});
  EXPECT_EQ(call("request_permission", {{"permission", "location"}}),
            (json::Value{{"output", {{"permission", "location"}, {"status", "denied"}, {"prompt_requested", true}}}}));
}

// Both conditions are broken at once, so the error that comes back first reveals the order of the
// checks.
TEST_F(LocationTest, PermissionChecksPurposeBeforeServices) {
  privacy::setInfoValue("NSLocationWhenInUseUsageDescription", std::nullopt);
  {
    world::World world = world::World::open();
    world.transaction([&] { world.setSetting("location_services", "off"); });
  }
  EXPECT_EQ(call("request_permission", {{"permission", "location"}}),
            failure("location_host_unavailable", "Install the Corvio location helper with location purpose metadata before requesting permission."));
  // This key satisfies the purpose check although the other one is still absent, which lets the
  // services error through.
  privacy::setInfoValue("NSLocationUsageDescription", "Finds places near you.");
  EXPECT_EQ(call("request_permission", {{"permission", "location"}}),
            failure("location_services_disabled", "Enable Location Services in macOS Privacy & Security first."));
}

// Another program holds privacy.sqlite exclusively: the location permission and the purpose
// metadata cannot be read, which is the platform error it is, never "not determined" or missing
// metadata. The calls run side by side, as each waits out the store's busy timeout first.
TEST_F(LocationTest, LockedPermissionsAreAPlatformError) {
  seedFixes({fix(0)});
  // Taken after SetUp has written its privacy values, and held until the test ends, so all three
  // calls meet the lock.
  corvio::testing::ExclusiveHold hold(root.path() + "/privacy.sqlite");
  const std::vector<std::pair<std::string, json::Value>> calls{
      {"status", json::Value::object()},
      {"request_permission", {{"permission", "location"}}},
      {"location_current", json::Value::object()}};
  // Sized before the threads start: each writes only its own element and nothing reallocates, so
  // no mutex is needed.
  std::vector<json::Value> replies(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The index is captured by value, since the loop changes i while the threads run.
    threads.emplace_back([&, i] { replies[i] = call(calls[i].first, calls[i].second); });
  }
  // Every reply is complete and visible only after its join, and destroying a thread that was not
  // joined would end the process.
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const json::Value error = replies[i]["error"];
    EXPECT_EQ(error["nativeDomain"], "CorvioPlatformStoreErrorDomain") << calls[i].first << ": " << json::write(replies[i]);
    EXPECT_EQ(error["nativeCode"], 5) << calls[i].first;  // SQLITE_BUSY
  }
}

}  // namespace
}  // namespace corvio::geo::testing
