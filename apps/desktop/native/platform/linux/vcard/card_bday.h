#pragma once
// BDAY values: full dates and the partial dates of both versions (a birthday without a year is
// "--MMDD" in 4.0; 3.0 writers use that too, or a placeholder year named by X-APPLE-OMIT-YEAR).
#include <optional>
#include <string>

#include "platform/contacts_store.h"
#include "platform/linux/vcard/content_lines.h"

namespace corvio::platform::vcard {

// No birthday for a value that is not a date (VALUE=text, or anything unreadable).
std::optional<contacts::Birthday> readBirthday(const Property& bday);
std::string formatBirthday(const contacts::Birthday& birthday, const std::string& version);

}  // namespace corvio::platform::vcard
