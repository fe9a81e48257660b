// Linked into the helper programs only, with -Wl,--wrap=ucal_open_<ICU version> (see
// corvio_helper_program): every ICU calendar opened in a helper goes through here first.
//
// libical's recurrence iterator opens its ICU calendar passing the 8-bit string "Etc/Unknown"
// where ICU takes a NUL-terminated UTF-16 zone name. ICU then reads the bytes after it as one
// long UTF-16 name until two zero bytes happen to meet (thousands of characters, depending on how
// the program's read-only data is laid out), upper-cases it, and settles on the unknown zone
// anyway. Each series expanded paid over half a million instructions for that, and the read runs
// past the end of the string. The same request is made here with the name ICU expects.
//
// libical opens such a calendar for every iterator, each like the last but for the time it holds,
// which libical sets before each use. Opening one costs some 40,000 instructions (the locale's week
// data among them) and a copy a small part of that, so the first opened for a locale and type is
// kept for the life of the process and copied for the next.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unicode/ucal.h>

extern "C" UCalendar* U_ICU_ENTRY_POINT_RENAME(__real_ucal_open)(const UChar* zoneID, int32_t len, const char* locale,
                                                                  UCalendarType type, UErrorCode* status);

namespace {

struct KeptCalendar {
  std::string locale;
  UCalendarType type;
  UCalendar* calendar;
};

// A handful of locales at most (one per calendar system a rule names); beyond that, nothing more is
// kept and calendars are opened as before.
constexpr std::size_t kMostKept = 8;

UCalendar* openUnknownZoneCalendar(const char* locale, UCalendarType type, UErrorCode* status) {
  static std::mutex mutex;
  static std::vector<KeptCalendar> kept;
  const std::string localeName = locale != nullptr ? locale : "";
  std::lock_guard<std::mutex> hold(mutex);
  for (const auto& entry : kept) {
    if (entry.type == type && entry.locale == localeName) return ucal_clone(entry.calendar, status);
  }
  UCalendar* opened = U_ICU_ENTRY_POINT_RENAME(__real_ucal_open)(u"Etc/Unknown", -1, locale, type, status);
  if (opened == nullptr || U_FAILURE(*status) || kept.size() >= kMostKept) return opened;
  UErrorCode copied = U_ZERO_ERROR;
  UCalendar* copy = ucal_clone(opened, &copied);
  if (U_SUCCESS(copied)) {
    kept.push_back({localeName, type, copy});
  } else {
    ucal_close(copy);
  }
  return opened;
}

}  // namespace

extern "C" {

UCalendar* U_ICU_ENTRY_POINT_RENAME(__wrap_ucal_open)(const UChar* zoneID, int32_t len, const char* locale,
                                                       UCalendarType type, UErrorCode* status) {
  static const char kNarrowUnknown[] = "Etc/Unknown";
  if (zoneID != nullptr && len == -1) {
    // Compared byte by byte up to the first difference, so a real UTF-16 name (whose second byte
    // is zero for ASCII) is never read past its end.
    const auto* bytes = reinterpret_cast<const char*>(zoneID);
    std::size_t same = 0;
    while (same < sizeof kNarrowUnknown && bytes[same] == kNarrowUnknown[same]) ++same;
    if (same == sizeof kNarrowUnknown) return openUnknownZoneCalendar(locale, type, status);
  }
  return U_ICU_ENTRY_POINT_RENAME(__real_ucal_open)(zoneID, len, locale, type, status);
}

}  // extern "C"
