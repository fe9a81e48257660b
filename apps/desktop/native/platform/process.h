#pragma once
// Process-level protection shared by the helper programs.

namespace corvio::platform {

// No core dumps and no debugger-style dumps: a crash must never write the user's data to disk.
// Also keeps a closed output pipe from killing the process before it can finish.
void protectProcess();

// Maps the free block at the top of the heap (up to some 128 KiB) in one request to the kernel: a
// request's first allocations are cut from it, and each of its pages would otherwise be a page
// fault of its own, paid again by every tool call. Called once the constructors have taken their
// share, so that only pages the request will use are mapped.
void mapHeapTop();

}  // namespace corvio::platform
