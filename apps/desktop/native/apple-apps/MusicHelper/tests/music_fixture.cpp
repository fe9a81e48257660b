/*
 * Gives each test its own platform root and runs the helper as a separate process on it. The test
 * process reaches that root through the environment variable set in SetUp, while the helper is
 * handed the same path explicitly, so what the setters store is what the next run reads. Setup
 * calls therefore have to come before the request they are meant to affect.
 */
#include "music_fixture.h"

#include <cstdlib>

#include "platform/linux/music_catalog_seeding.h"
#include "platform/privacy.h"

namespace corvio::music::testing {

void MusicHelperTest::SetUp() { ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1); }
void MusicHelperTest::TearDown() { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

std::string MusicHelperTest::run(const std::string& input) {
  auto result = corvio::testing::runProcess(MUSIC_HELPER_PATH, input, {{"CORVIO_PLATFORM_ROOT", root.path()}});
  EXPECT_EQ(result.exitStatus, 0);
  return result.output;
}

std::string MusicHelperTest::request(const std::string& tool, const std::string& argumentsJson) {
  return run(R"({"tool":")" + tool + R"(","arguments":)" + argumentsJson + "}");
}

void MusicHelperTest::allowSearch() {
  setUsageDescription("Corvio searches the music catalog for you.");
  setAuthorization(platform::MusicAuthorizationStatus::authorized);
}

void MusicHelperTest::setUsageDescription(const std::optional<std::string>& text) {
  platform::privacy::setInfoValue("NSMusicHelperUsageDescription", text);
}

void MusicHelperTest::setAuthorization(platform::MusicAuthorizationStatus status) {
  platform::privacy::setStatus(platform::privacy::service::kMusic, static_cast<std::int64_t>(status));
}

void MusicHelperTest::seed(const std::string& itemsJson) { platform::music::seedMusicCatalog(json::read(itemsJson)); }

std::string reply(const std::string& json) { return json + "\n"; }

// Members are in alphabetical order because replies are compared as text. The message is inserted
// unescaped, so it must not contain quotes or backslashes.
std::string failure(const std::string& code, const std::string& message) {
  return reply(R"({"error":{"code":")" + code + R"(","effectDisposition":"not_started","message":")" + message + R"("}})");
}

}  // namespace corvio::music::testing
