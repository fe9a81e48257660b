#pragma once
// Text comparison services of the platform (on ICU): the case- and diacritic-insensitive folding
// that text search uses, and numeric-character extraction.
#include <string>
#include <string_view>

namespace corvio::platform::text {

// The process's current locale name (from the environment, as ICU reads it).
std::string currentLocale();

// Case-insensitive and diacritic-insensitive folding of UTF-8 text in the given locale:
// full Unicode case folding (so "ß" folds to "ss" and "Straße" matches "strasse"), with the Turkic
// dotted/dotless i rules in Turkish and Azerbaijani locales; then canonical decomposition with
// every non-spacing mark removed, recomposed (so "ë" becomes "e" while "ø", "ł" and "æ", which
// carry no separable mark, stay). Invalid UTF-8 sequences fold to U+FFFD.
std::string foldForSearch(std::string_view text, std::string_view locale);

// The characters of the text that are Unicode numbers (general category N: decimal digits of every
// script, letter numbers, other numbers), in order, as UTF-8.
std::string numericCharacters(std::string_view text);

}  // namespace corvio::platform::text
