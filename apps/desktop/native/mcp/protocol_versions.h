#pragma once
// The protocol revisions this server speaks, newest first, and the choice of one for a client.
#include <array>
#include <string>
#include <string_view>

namespace corvio::mcp {

inline constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                      "2024-11-05"};

// The client's revision when this server speaks it; otherwise the newest, and the client decides
// whether it can go on.
inline std::string negotiatedVersion(std::string_view requested) {
  for (std::string_view version : kProtocolVersions) {
    if (version == requested) return std::string(version);
  }
  return std::string(kProtocolVersions.front());
}

// Tool results carry structuredContent from 2025-06-18 on. Revisions are dates, so they order
// as text.
inline bool hasStructuredContent(std::string_view version) { return version >= "2025-06-18"; }

}  // namespace corvio::mcp
