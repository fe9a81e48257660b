#pragma once
// The bounds of one msgtext-helper run. Every limit is inclusive.
#include <cstddef>

namespace corvio::msgtext {

inline constexpr std::size_t maxInputBytes = 1100000;    // standard input
inline constexpr std::size_t maxRecords = 200;           // entries of "records"
inline constexpr std::size_t maxGuidBytes = 512;         // one "guid"
inline constexpr std::size_t maxBlobBytes = 65536;       // one extracted text
inline constexpr std::size_t maxHexBytes = 2 * maxBlobBytes;  // one "hex"
inline constexpr std::size_t maxBatchBytes = 524288;     // decoded bodies over the batch
inline constexpr std::size_t inputChunkBytes = 65536;    // one read of standard input

// Process limits: processor seconds (soft, hard), data segment bytes, wall-clock seconds.
inline constexpr unsigned cpuSoftSeconds = 2;
inline constexpr unsigned cpuHardSeconds = 3;
inline constexpr std::size_t dataSegmentBytes = 268435456;
inline constexpr unsigned wallClockSeconds = 5;

}  // namespace corvio::msgtext
