/*
 * Turns a BDAY value into a birthday and back. Reading cuts off a time part, strips the
 * separators, lets the length of what is left decide which parts it holds, checks their ranges and
 * last of all clears a placeholder year; a value that fails to parse or is out of range gives no
 * birthday. Writing picks a pattern by the parts that are present.
 */
#include "platform/linux/vcard/card_bday.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace corvio::platform::vcard {
namespace {

using contacts::Birthday;

// Digits only, and no more than an int holds: another program's card may carry any run of digits.
std::optional<int> number(const std::string& digits) {
  // from_chars would accept a leading minus and stop quietly at the first other character, so the
  // whole string is checked beforehand.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int value = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

// The date without separators: "YYYYMMDD", "YYYYMM", "YYYY", "--MMDD", "--MM" or "---DD".
std::optional<Birthday> parseCompact(const std::string& date) {
  Birthday b;
  // Tested before the two-hyphen form: "---15" begins with that too, and its length check would
  // refuse five characters.
  if (date.rfind("---", 0) == 0) {
    if (date.size() != 5) return std::nullopt;
    b.day = number(date.substr(3));
    return b.day ? std::optional(b) : std::nullopt;
  }
  if (date.rfind("--", 0) == 0) {
    if (date.size() != 4 && date.size() != 6) return std::nullopt;
    b.month = number(date.substr(2, 2));
    if (date.size() == 6) b.day = number(date.substr(4, 2));
    if (!b.month || (date.size() == 6 && !b.day)) return std::nullopt;
    return b;
  }
  // The length says which parts must be there: "199004" is year 1990 and month 4, and a part that
  // is not a number refuses the whole date.
  if (date.size() != 4 && date.size() != 6 && date.size() != 8) return std::nullopt;
  b.year = number(date.substr(0, 4));
  if (date.size() >= 6) b.month = number(date.substr(4, 2));
  if (date.size() == 8) b.day = number(date.substr(6, 2));
  if (!b.year || (date.size() >= 6 && !b.month) || (date.size() == 8 && !b.day)) return std::nullopt;
  return b;
}

bool inRange(const Birthday& b) {
  return (!b.month || (*b.month >= 1 && *b.month <= 12)) && (!b.day || (*b.day >= 1 && *b.day <= 31)) &&
         (!b.year || *b.year >= 1);
}

}  // namespace

std::optional<Birthday> readBirthday(const Property& bday) {
  auto kinds = bday.parameterValues("VALUE");
  if (std::find(kinds.begin(), kinds.end(), "text") != kinds.end()) return std::nullopt;
  std::string value = bday.value.substr(0, bday.value.find('T'));
  // "1990-04-15" and "--04-15" (the extended form) become "19900415" and "--0415".
  std::size_t prefix = value.rfind("---", 0) == 0 ? 3 : value.rfind("--", 0) == 0 ? 2 : 0;
  std::string compact = value.substr(0, prefix);
  for (std::size_t i = prefix; i < value.size(); ++i)
    if (value[i] != '-') compact += value[i];
  auto b = parseCompact(compact);
  if (!b || !inRange(*b)) return std::nullopt;
  auto omit = bday.parameterValues("X-APPLE-OMIT-YEAR");
  // 1604-04-15 with X-APPLE-OMIT-YEAR=1604 becomes month 4, day 15. A parameter that is not a
  // number reads as nullopt, which never equals a year that is present.
  if (b->year && !omit.empty() && number(omit.front()) == b->year) b->year.reset();
  return b;
}

std::string formatBirthday(const Birthday& b, const std::string& version) {
  char text[32];
  bool extended = version != "4.0";  // 3.0 writes ISO 8601 dates with their hyphens
  // 1990, 4 and 15 give "1990-04-15" for 3.0 and "19900415" for 4.0; the partial patterns are the
  // same for both. A year and a day without a month fall through to the year alone.
  if (b.year && b.month && b.day)
    std::snprintf(text, sizeof text, extended ? "%04d-%02d-%02d" : "%04d%02d%02d", *b.year, *b.month, *b.day);
  else if (b.year && b.month)
    std::snprintf(text, sizeof text, "%04d-%02d", *b.year, *b.month);
  else if (b.year)
    std::snprintf(text, sizeof text, "%04d", *b.year);
  else if (b.month && b.day)
    std::snprintf(text, sizeof text, "--%02d%02d", *b.month, *b.day);
  else if (b.month)
    std::snprintf(text, sizeof text, "--%02d", *b.month);
  else if (b.day)
    std::snprintf(text, sizeof text, "---%02d", *b.day);
  else
    return "";
  return text;
}

}  // namespace corvio::platform::vcard
