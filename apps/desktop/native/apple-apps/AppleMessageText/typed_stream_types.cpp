/*
 * Picks message text and numbers out of decoded archive entries. Each accessor tests the entry's
 * kind, its class name and the type held by its first value, and returns nothing on a mismatch, so
 * it can be called on any entry.
 */
#include "apple-apps/AppleMessageText/typed_stream_types.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvio::msgtext {
namespace {

bool isStringClass(const Class& c) { return c.name == "NSString" || c.name == "NSMutableString"; }

// Letters (with their marks) and numeric characters of any script.
bool hasLetterOrNumber(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  // U8_NEXT moves i past each character, and past at least one byte of malformed input, so the
  // loop ends.
  for (std::int64_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Malformed sequences give a negative c and are skipped. A thumbs-up emoji is a symbol, so on
    // its own it does not count.
    if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> Archivable::stringValue() const {
  if (kind != Kind::object || !isStringClass(cls) || values.empty()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&values.front());
  if (!text) return std::nullopt;
  // Attribute keys and framework names are archived as strings too; they are not message text.
  if (text->starts_with("__k") || text->find("Attribute") != std::string::npos || text->find("NS") != std::string::npos ||
      !hasLetterOrNumber(*text))
    return std::nullopt;
  return *text;
}

std::optional<std::int64_t> Archivable::integerValue() const {
  if (kind != Kind::object || cls.name != "NSNumber" || values.empty()) return std::nullopt;
  // Matches the stored type exactly: an unsigned or floating-point value gives nothing rather than
  // a conversion.
  if (const auto* value = std::get_if<std::int64_t>(&values.front())) return *value;
  return std::nullopt;
}

std::optional<double> Archivable::doubleValue() const {
  if (kind != Kind::object || cls.name != "NSNumber" || values.empty()) return std::nullopt;
  if (const auto* value = std::get_if<double>(&values.front())) return *value;
  return std::nullopt;
}

}  // namespace corvio::msgtext
