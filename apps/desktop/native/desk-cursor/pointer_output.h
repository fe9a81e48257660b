#pragma once
// How the desk cursor writes JSON: one compact object, keys sorted, or nothing at all when it
// cannot be written; and how a written text reaches a caller's buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desk-cursor/pointer_geometry.h"
#include "platform/json.h"

namespace corvio::desk {

// {"height","width","x","y"}, or nothing when any component is not finite.
std::optional<json::Value> pointerRectFields(const PointerRect& rect);

// The eleven geometry keys, nested records under the key names they are decoded from.
json::Value pointerGeometryValue(const PointerGeometry& geometry);

// The geometry document, or nothing when it holds a non-finite number.
std::optional<std::string> encodePointerGeometry(const PointerGeometry& geometry);

// Copies text and a terminating zero into buffer: all of it (1) or nothing (0). Nothing is
// written for an absent text, a null buffer, a size below 1, or a text of size bytes or more.
std::int32_t pointerWrite(std::optional<std::string_view> text, char* buffer, std::int32_t size);

}  // namespace corvio::desk
