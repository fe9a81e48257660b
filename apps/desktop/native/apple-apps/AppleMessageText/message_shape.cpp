/*
 * Judges a finished parse by the decoder's end position, its type and object tables, and the first
 * result; one failed check means no text, and nothing is copied.
 */
#include "apple-apps/AppleMessageText/message_shape.h"

#include "apple-apps/AppleMessageText/message_text_limits.h"

namespace corvio::msgtext {
namespace {

// Bytes left after the parse refuse the body: stopping at 10 of 12 fails.
bool consumedWholeBody(const TypedStreamDecoder& decoder) {
  return decoder.idx() == static_cast<std::int64_t>(decoder.stream().size());
}

bool startsWithObjectType(const TypedStreamDecoder& decoder) {
  const auto& types = decoder.typesTable();
  return !types.empty() && types.front() == TypeList{Type::of(Type::Kind::object)};
}

// The size test must come first, as it keeps objects[1] in bounds; entry 0 is not examined.
bool isAttributedStringRoot(const TypedStreamDecoder& decoder) {
  const auto& objects = decoder.objectTable();
  if (objects.size() < 2 || objects[1].kind != Archivable::Kind::class_) return false;
  const Class& root = objects[1].cls;
  return (root.name == "NSAttributedString" || root.name == "NSMutableAttributedString") && root.version == 0;
}

const std::string* singleStringValue(const std::vector<Archivable>& results) {
  if (results.empty()) return nullptr;
  const Archivable& first = results.front();
  if (first.kind != Archivable::Kind::object || (first.cls.name != "NSString" && first.cls.name != "NSMutableString") ||
      first.values.size() != 1)
    return nullptr;
  // Null when the sole value holds another type; otherwise it points into results.
  return std::get_if<std::string>(&first.values.front());
}

}  // namespace

std::optional<std::string_view> messageText(const TypedStreamDecoder& decoder, const std::vector<Archivable>& results) {
  if (!consumedWholeBody(decoder) || !startsWithObjectType(decoder) || !isAttributedStringRoot(decoder)) return std::nullopt;
  const std::string* text = singleStringValue(results);
  // Counts bytes, not characters; exactly maxBlobBytes still passes.
  if (!text || text->size() > maxBlobBytes) return std::nullopt;
  return *text;
}

}  // namespace corvio::msgtext
