#include "desk-cursor/pointer_text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvio::desk {

std::optional<std::u16string> utf16Units(std::string_view utf8, std::size_t maxUnits) {
  // Every code point takes at most three UTF-8 bytes per UTF-16 unit, so longer text cannot fit
  // and is refused before any conversion.
  if (utf8.size() / 3 > maxUnits || utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  std::u16string units(utf8.size(), u'\0');  // UTF-16 never needs more units than UTF-8 has bytes
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &length, utf8.data(),
                static_cast<std::int32_t>(utf8.size()), &status);
  if (U_FAILURE(status) || static_cast<std::size_t>(length) > maxUnits) return std::nullopt;
  units.resize(static_cast<std::size_t>(length));
  return units;
}

std::size_t chunkEnd(std::u16string_view units, std::size_t start, std::size_t limit) {
  std::size_t end = std::min(units.size(), start + limit);
  bool highSurrogateLast = end > start + 1 && units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF;
  if (end < units.size() && highSurrogateLast) --end;
  return end;
}

}  // namespace corvio::desk
