#pragma once
// The contacts store's fields as vCard properties, both ways. Reading maps every property the
// contacts store knows; writing changes only the properties behind fields that changed, so a card
// another program wrote keeps everything else (photos, categories, X- properties, groups,
// parameters) exactly as it was.
#include <optional>
#include <string>

#include "platform/contacts_store.h"
#include "platform/linux/vcard/content_lines.h"

namespace corvio::platform::vcard {

// Every field the store maps, the note included (the caller decides whether it may be shown).
// Raises ParseError for a mapped property in an encoding or character set other than UTF-8 text.
contacts::ContactFields readFields(const Card& card);
std::optional<std::string> uidOf(const Card& card);

// Rewrites, for each key in keys, the properties whose fields differ between what the card holds
// now and after; the card keeps its VERSION and gets REV (now, UTC) when anything changed.
// Answers whether anything changed.
bool applyFields(Card& card, const contacts::KeySet& keys, const contacts::ContactFields& after,
                 const std::string& revision);

// A new card (vCard 3.0, which every peer reads) with that UID and the given fields.
Card newCard(const std::string& uid, const contacts::ContactFields& fields, const std::string& revision);

// REV values as each version writes them, from the current time.
std::string revisionNow(const std::string& version);

}  // namespace corvio::platform::vcard
