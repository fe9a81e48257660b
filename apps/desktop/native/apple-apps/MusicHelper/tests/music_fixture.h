#pragma once
// Runs the real music-helper against a fresh substitute platform that the test sets up.
#include <string>

#include <gtest/gtest.h>

#include "platform/json.h"
#include "platform/music_catalog.h"
#include "test-support/helper_process.h"

namespace corvio::music::testing {

class MusicHelperTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The helper's whole standard output for this input; the exit status must be 0.
  std::string run(const std::string& input);
  std::string request(const std::string& tool, const std::string& argumentsJson);

  // A helper that may search: usage description set and music authorized.
  void allowSearch();
  void setUsageDescription(const std::optional<std::string>& text);
  void setAuthorization(platform::MusicAuthorizationStatus status);
  void seed(const std::string& itemsJson);

  corvio::testing::TemporaryDirectory root;
};

// {"output": output} or {"error": ...} as the helper writes it, with its line feed.
std::string reply(const std::string& json);
std::string failure(const std::string& code, const std::string& message);

}  // namespace corvio::music::testing
