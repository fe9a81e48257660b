#pragma once
// The expected errors of music-helper: a code and a message for the reply.
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::music {

using MusicFailure = protocol::Failure;

inline constexpr const char* kInvalidArguments = "apple_invalid_arguments";
inline constexpr const char* kEntitlementRequired = "apple_music_entitlement_required";
inline constexpr const char* kPermissionRequired = "apple_music_permission_required";

}  // namespace corvio::music
