#pragma once
// Process-level protection shared by the helper programs.

namespace corvio::platform {

// No core dumps and no debugger-style dumps: a crash must never write the user's data to disk.
// Also keeps a closed output pipe from killing the process before it can finish.
void protectProcess();

}  // namespace corvio::platform
