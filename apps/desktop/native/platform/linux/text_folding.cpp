/*
 * Folds text so that searches ignore case and accents, and picks the numeric characters out of a
 * string. Folding runs through case folding, NFD, mark removal and NFC. Marks can be dropped only
 * after NFD has split them from their letters, and NFC joins what is left again.
 */
#include "platform/text_folding.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace corvio::platform::text {
namespace {

bool turkic(std::string_view locale) {
  std::string language = icu::Locale(std::string(locale).c_str()).getLanguage();
  return language == "tr" || language == "az";
}

icu::UnicodeString withoutNonSpacingMarks(const icu::UnicodeString& decomposed) {
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    // A character outside the basic plane takes two UTF-16 units, so the step depends on c.
    i += U16_LENGTH(c);
  }
  return kept;
}

}  // namespace

std::string currentLocale() { return icu::Locale::getDefault().getName(); }

std::string foldForSearch(std::string_view text, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // With tr or az, "I" folds to dotless "ı"; with other languages it folds to "i".
  s.foldCase(turkic(locale) ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
  icu::UnicodeString folded = nfc->normalize(withoutNonSpacingMarks(nfd->normalize(s, status)), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string numericCharacters(std::string_view text) {
  std::string digits;
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    // Malformed UTF-8 gives a negative c and is skipped. The source bytes are copied, so digits of
    // other scripts stay as written.
    if (c >= 0 && (U_GET_GC_MASK(c) & U_GC_N_MASK)) digits.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return digits;
}

}  // namespace corvio::platform::text
