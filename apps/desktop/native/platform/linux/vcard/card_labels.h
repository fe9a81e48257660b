#pragma once
// Labels of labelled values (phone numbers, e-mail and postal addresses, URLs, relations) as vCard
// carries them: the platform's own labels map to TYPE words and back; any other label travels in
// an X-ABLabel property of the value's group, the convention address book programs share.
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/vcard/content_lines.h"

namespace corvio::platform::vcard {

enum class ListKind { Phone, Email, Url, Postal, Relation };

// The label of a property of the card: its group's X-ABLabel when there is one, else the platform
// label for its TYPE words, else those words themselves; no label when it has no meaningful TYPE.
std::optional<std::string> labelOf(const Card& card, const Property& property, ListKind kind);

// Gives a new property its label. Answers the X-ABLabel property to insert right after it when
// the label has no TYPE words (the property then gets a group not yet used in the card).
std::optional<Property> setLabel(Property& property, const std::optional<std::string>& label, ListKind kind,
                                 const Card& card);

}  // namespace corvio::platform::vcard
