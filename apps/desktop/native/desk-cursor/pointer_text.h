#pragma once
// Text as the platform's keyboard events carry it: UTF-16 code units, in chunks that never split a
// surrogate pair.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvio::desk {

// The UTF-16 code units of UTF-8 text, or nothing when the text is not valid UTF-8 or would need
// more than maxUnits units.
std::optional<std::u16string> utf16Units(std::string_view utf8, std::size_t maxUnits);

// Where the chunk starting at start ends: after at most limit units, one unit earlier when the
// last unit would be the high half of a pair that continues past the chunk.
std::size_t chunkEnd(std::u16string_view units, std::size_t start, std::size_t limit);

}  // namespace corvio::desk
