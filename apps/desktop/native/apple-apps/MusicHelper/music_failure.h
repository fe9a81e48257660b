#pragma once
// The expected errors of music-helper: a code and a message for the reply.
#include <stdexcept>
#include <string>

namespace corvio::music {

struct MusicFailure : std::runtime_error {
  MusicFailure(std::string code, std::string message)
      : std::runtime_error(message), code(std::move(code)), message(std::move(message)) {}
  std::string code;
  std::string message;
};

inline constexpr const char* kInvalidArguments = "apple_invalid_arguments";
inline constexpr const char* kEntitlementRequired = "apple_music_entitlement_required";
inline constexpr const char* kPermissionRequired = "apple_music_permission_required";

}  // namespace corvio::music
