#pragma once
// The substitute platform keeps all simulated state (privacy decisions, entitlements,
// information-dictionary keys, stores, the simulated world) under one directory. Only the
// substitutes call this; the system's own code never sees where the state lives.
#include <filesystem>

namespace corvio::platform {

// CORVIO_PLATFORM_ROOT when set and nonempty, else $XDG_DATA_HOME/corvio/platform, else
// ~/.local/share/corvio/platform. The directory is created (mode 0700) on first use.
std::filesystem::path platformRoot();

}  // namespace corvio::platform
