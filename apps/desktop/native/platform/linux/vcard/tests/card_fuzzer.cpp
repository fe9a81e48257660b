// Any text is either refused or read into a card that writes back to the same bytes; a change of
// every field then yields a card that reads back as exactly those fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/vcard/card_fields.h"

using namespace corvio::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vcard::Card card;
  try {
    card = vcard::parseCard(text);
  } catch (const vcard::ParseError&) {
    return 0;
  }
  if (vcard::serializeCard(card) != text) std::abort();
  contacts::ContactFields fields;
  try {
    fields = vcard::readFields(card);
  } catch (const vcard::ParseError&) {
    return 0;
  }
  fields.givenName += "é;,\\";
  fields.note = "line\nbreak";
  fields.phoneNumbers.push_back({"custom label", "+1 (555) 010-0000"});
  fields.emailAddresses.push_back({"_$!<Work>!$_", "a@example.com"});
  const contacts::KeySet keys = {contacts::Key::GivenName, contacts::Key::Note, contacts::Key::PhoneNumbers,
                                 contacts::Key::EmailAddresses};
  vcard::applyFields(card, keys, fields, "2026-01-01T00:00:00Z");
  vcard::Card again = vcard::parseCard(vcard::serializeCard(card));
  contacts::ContactFields back = vcard::readFields(again);
  if (back.givenName != fields.givenName || back.note != fields.note || back.phoneNumbers != fields.phoneNumbers ||
      back.emailAddresses != fields.emailAddresses || again.version() != card.version())
    std::abort();
  return 0;
}
