// ICU behind platform/dates.h. ICU's defaults are lenient and locale-dependent; every object
// here is set up explicitly: POSIX locale with Latin digits, proleptic Gregorian calendar.
#include "platform/dates.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/linux/proleptic_gregorian.h"

namespace corvio::dates {
namespace {

constexpr std::int64_t kMaxFixedOffsetSeconds = 18 * 3600;
// Far beyond any path into the zone database; a longer TZ is not looked up as a file.
constexpr std::size_t kLongestZonePath = 1024;
// ICU's answer for an identifier it does not know; createTimeZone never fails.
const icu::UnicodeString kUnknownZone(u"Etc/Unknown");

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::unique_ptr<icu::TimeZone> icuZone(const Zone& zone) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(zone.id())));
}

std::unique_ptr<icu::GregorianCalendar> gregorian(const Zone& zone) { return prolepticGregorian(unicode(zone.id())); }

// One proleptic Gregorian calendar per zone and thread, for the fixed layouts below. Clearing it
// before each use leaves nothing of the previous one behind.
icu::Calendar& calendarFor(const Zone& zone) {
  thread_local std::map<std::string, std::unique_ptr<icu::GregorianCalendar>> cache;
  auto& slot = cache[zone.id()];
  if (!slot) slot = gregorian(zone);
  slot->clear();
  return *slot;
}

// The fixed ASCII layouts the helpers exchange. Text of exactly such a shape is read and written
// field by field with the zone's calendar, which gives the same instants and text as ICU's date
// format with that pattern would: building a date format (locale data, number parsers) costs
// more than a whole helper run. Other text and patterns go to ICU's date format.
struct FixedLayout {
  std::string_view pattern;
  std::string_view shape;
  bool timed;
};

constexpr std::array<FixedLayout, 3> kFixedLayouts{{
    {"yyyy-MM-dd", "####-##-##", false},
    {"yyyy-MM-dd'T'HH:mm:ss", "####-##-##T##:##:##", true},
    {"yyyy-MM-dd'T'HH:mm:ss'Z'", "####-##-##T##:##:##Z", true},
}};

const FixedLayout* fixedLayout(std::string_view pattern) {
  for (const auto& layout : kFixedLayouts) {
    if (layout.pattern == pattern) return &layout;
  }
  return nullptr;
}

// The digits at [offset, offset + count) of text already known to fit its layout's shape.
std::int32_t digitsAt(std::string_view text, std::size_t offset, std::size_t count) {
  std::int32_t value = 0;
  for (std::size_t i = offset; i < offset + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Every layout puts its fields at the same places: yyyy-MM-ddTHH:mm:ss.
struct Fields {
  std::int32_t year, month, day, hour, minute, second;
};

Fields fieldsOf(std::string_view text, bool timed) {
  Fields fields{digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2), 0, 0, 0};
  if (timed) {
    fields.hour = digitsAt(text, 11, 2);
    fields.minute = digitsAt(text, 14, 2);
    fields.second = digitsAt(text, 17, 2);
  }
  return fields;
}

// ICU's strict date format refuses a month outside 1-12, a day of month outside 1-31, an hour
// above 24 and a minute or second above 59, and takes any year; so 30 February and hour 24 get
// through, and the lenient calendar rolls them over as the date format's own reading would.
bool inFormatRange(const Fields& fields) {
  return fields.month >= 1 && fields.month <= 12 && fields.day >= 1 && fields.day <= 31 && fields.hour <= 24 &&
         fields.minute <= 59 && fields.second <= 59;
}

std::optional<Instant> parseFixed(std::string_view value, const FixedLayout& layout, const Zone& zone) {
  const Fields fields = fieldsOf(value, layout.timed);
  if (!inFormatRange(fields)) return std::nullopt;
  icu::Calendar& calendar = calendarFor(zone);
  calendar.set(UCAL_YEAR, fields.year);
  calendar.set(UCAL_MONTH, fields.month - 1);
  calendar.set(UCAL_DATE, fields.day);
  if (layout.timed) {
    calendar.set(UCAL_HOUR_OF_DAY, fields.hour);
    calendar.set(UCAL_MINUTE, fields.minute);
    calendar.set(UCAL_SECOND, fields.second);
  }
  UErrorCode status = U_ZERO_ERROR;
  const UDate parsed = calendar.getTime(status);
  if (U_FAILURE(status) || !std::isfinite(parsed)) return std::nullopt;
  return static_cast<Instant>(parsed);
}

// First and last instants whose year has four digits, 0001-01-01T00:00:00Z and
// 9999-12-31T23:59:59.999Z.
constexpr Instant kFirstFourDigitInstant = -62135596800000;
constexpr Instant kLastFourDigitInstant = 253402300799999;

// The fields of an instant in UTC, proleptic Gregorian, by day arithmetic: there is no zone
// offset to ask ICU for, and setting an ICU calendar costs more than the rest of writing a
// timestamp. Nothing outside the four-digit years, which ICU's date format writes.
std::optional<Fields> utcFields(Instant instant) {
  if (instant < kFirstFourDigitInstant || instant > kLastFourDigitInstant) return std::nullopt;
  constexpr std::int64_t kDay = 86400000;
  const std::int64_t days = instant / kDay - (instant % kDay < 0 ? 1 : 0);
  const std::int64_t secondOfDay = (instant - days * kDay) / 1000;
  // Days since 0000-03-01 in 400-year eras, the leap day last in each year.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return Fields{static_cast<std::int32_t>(year),
                static_cast<std::int32_t>(month),
                static_cast<std::int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1),
                static_cast<std::int32_t>(secondOfDay / 3600),
                static_cast<std::int32_t>(secondOfDay / 60 % 60),
                static_cast<std::int32_t>(secondOfDay % 60)};
}

std::optional<Fields> zoneFields(Instant instant, const Zone& zone) {
  if (zone.id() == "UTC") return utcFields(instant);
  icu::Calendar& calendar = calendarFor(zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(static_cast<UDate>(instant), status);
  auto field = [&](UCalendarDateFields which) { return calendar.get(which, status); };
  const Fields fields{field(UCAL_YEAR), field(UCAL_MONTH) + 1, field(UCAL_DATE),
                      field(UCAL_HOUR_OF_DAY), field(UCAL_MINUTE), field(UCAL_SECOND)};
  if (U_FAILURE(status) || fields.year < 1 || fields.year > 9999) return std::nullopt;
  return fields;
}

// Writes value's count lowest digits at text, leading zeros included; returns the end.
char* putDigits(char* text, std::int32_t value, int count) {
  for (int i = count - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  return text + count;
}

// Put together in a buffer and made a string once: appended a piece at a time, each of a long
// listing's timestamps cost a thousand instructions.
std::string fixedText(const Fields& fields, const FixedLayout& layout) {
  char text[24];
  char* end = putDigits(text, fields.year, 4);
  *end++ = '-';
  end = putDigits(end, fields.month, 2);
  *end++ = '-';
  end = putDigits(end, fields.day, 2);
  if (layout.timed) {
    *end++ = 'T';
    end = putDigits(end, fields.hour, 2);
    *end++ = ':';
    end = putDigits(end, fields.minute, 2);
    *end++ = ':';
    end = putDigits(end, fields.second, 2);
    if (layout.shape.back() == 'Z') *end++ = 'Z';
  }
  return std::string(text, end);
}

// The text of instant in layout, or nothing when its year needs other than four digits (ICU's
// date format then writes it).
std::optional<std::string> formatFixed(Instant instant, const FixedLayout& layout, const Zone& zone) {
  const std::optional<Fields> fields = zoneFields(instant, zone);
  if (!fields) return std::nullopt;
  return fixedText(*fields, layout);
}

// A date format that parses digits only where the pattern has them and takes whole fields;
// field overflow is caught by the caller's round trip. Building one loads locale data, the
// dearest step of a helper run, so each pattern and zone is built once per thread.
icu::SimpleDateFormat& formatter(std::string_view pattern, const Zone& zone) {
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> cache;
  auto& slot = cache[{std::string(pattern), zone.id()}];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), posixLocale(), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU date pattern refused");
    slot->setLenient(false);
    slot->adoptCalendar(gregorian(zone).release());
  }
  return *slot;
}

// Compiled once per thread and pattern; "\d" is rewritten to ASCII [0-9] first.
icu::RegexMatcher* matcher(std::string_view pattern) {
  thread_local std::map<std::string, std::unique_ptr<icu::RegexMatcher>> cache;
  auto& slot = cache[std::string(pattern)];
  if (!slot) {
    icu::UnicodeString asciiPattern = unicode(pattern);
    asciiPattern.findAndReplace(u"\\d", u"[0-9]");
    UErrorCode status = U_ZERO_ERROR;
    slot = std::make_unique<icu::RegexMatcher>(asciiPattern, 0, status);
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

// Floors toward minus infinity so instants before 1970 keep their second.
Instant floorToSecond(Instant instant) {
  Instant remainder = instant % 1000;
  return instant - remainder - (remainder < 0 ? 1000 : 0);
}

UDate udate(Instant instant) { return static_cast<UDate>(instant); }

}  // namespace

std::optional<Zone> namedZone(std::string_view id) {
  // createTimeZone never fails (unknown names come back as "Etc/Unknown") and also makes
  // custom "GMT+5" zones; only identifiers of the time-zone database count as known. Those are
  // printable ASCII; ICU would read a name only up to an embedded NUL.
  for (char c : id) {
    if (c <= ' ' || c > '~') return std::nullopt;
  }
  icu::UnicodeString canonical;
  UBool isSystemId = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(unicode(id), canonical, isSystemId, status);
  if (U_FAILURE(status) || !isSystemId || canonical == kUnknownZone) return std::nullopt;
  return Zone(std::string(id));
}

namespace {

// The C library also takes TZ as the path of a file of the zone database (":/etc/localtime", a
// link into it, or a path inside it, "/usr/share/zoneinfo/Asia/Tokyo"). ICU does not: it takes the
// path for a zone name it does not know (UTC then), or, when the path holds a digit, ignores TZ
// for the machine's own zone. Such a file is named here by its place in the database folder (TZDIR
// when set, as for the C library): the zone of that name. Beneath "posix/" and "right/" the
// database keeps the same zones again, as ICU's own reading of the host zone takes them.
std::optional<Zone> zoneOfDatabaseFile() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return std::nullopt;
  std::string_view path(tz);
  if (path.starts_with(':')) path.remove_prefix(1);
  if (!path.starts_with('/') || path.size() > kLongestZonePath) return std::nullopt;
  const char* folder = std::getenv("TZDIR");
  std::error_code error;
  const std::filesystem::path database =
      std::filesystem::canonical(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo", error);
  if (error) return std::nullopt;
  const std::filesystem::path file = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return std::nullopt;
  const std::filesystem::path relative = file.lexically_relative(database);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;  // outside the folder
  const std::string inside = relative.generic_string();
  std::string_view name(inside);
  for (std::string_view copy : {"posix/", "right/"}) {
    if (name.starts_with(copy)) name.remove_prefix(copy.size());
  }
  return namedZone(name);
}

}  // namespace

Zone currentZone() {
  if (std::optional<Zone> named = zoneOfDatabaseFile()) return *named;
  auto zone = std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  zone->getID(id);
  // ICU keeps an unknown TZ value as a zone of offset 0 under that name; the C library calls it UTC.
  std::optional<Zone> known = namedZone(utf8(id));
  return known ? *known : Zone("UTC");
}

std::optional<Zone> windowsZone(std::string_view windowsId) {
  for (char c : windowsId) {
    if (c < ' ' || c > '~') return std::nullopt;
  }
  icu::UnicodeString iana;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getIDForWindowsID(unicode(windowsId), nullptr, iana, status);
  if (U_FAILURE(status) || iana.isEmpty()) return std::nullopt;
  return namedZone(utf8(iana));
}

std::optional<Zone> fixedZone(std::int64_t offsetSeconds) {
  if (offsetSeconds < -kMaxFixedOffsetSeconds || offsetSeconds > kMaxFixedOffsetSeconds) return std::nullopt;
  std::int64_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  std::array<char, 16> id{};
  std::snprintf(id.data(), id.size(), "GMT%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                static_cast<int>(magnitude / 3600), static_cast<int>(magnitude % 3600 / 60));
  return Zone(id.data());
}

bool fitsShape(std::string_view value, std::string_view shape) {
  if (value.size() != shape.size()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool fits = shape[i] == '#' ? value[i] >= '0' && value[i] <= '9' : value[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

std::optional<Instant> parse(std::string_view value, std::string_view pattern, const Zone& zone) {
  if (const FixedLayout* layout = fixedLayout(pattern); layout != nullptr && fitsShape(value, layout->shape)) {
    return parseFixed(value, *layout, zone);
  }
  icu::UnicodeString text = unicode(value);
  icu::ParsePosition position(0);
  UDate parsed = formatter(pattern, zone).parse(text, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
  if (!std::isfinite(parsed)) return std::nullopt;
  return static_cast<Instant>(parsed);
}

std::optional<Instant> parseExact(std::string_view value, std::string_view pattern, const Zone& zone) {
  std::optional<Instant> instant = parse(value, pattern, zone);
  if (!instant || format(*instant, pattern, zone) != value) return std::nullopt;
  return instant;
}

std::string format(Instant instant, std::string_view pattern, const Zone& zone) {
  if (const FixedLayout* layout = fixedLayout(pattern)) {
    if (auto text = formatFixed(instant, *layout, zone)) return *text;
  }
  icu::UnicodeString out;
  formatter(pattern, zone).format(udate(instant), out);
  return utf8(out);
}

bool isRepeatedWallTime(Instant instant, const Zone& zone) {
  auto timeZone = icuZone(zone);
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(timeZone.get());
  if (basic == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  basic->getOffset(udate(instant), false, raw, dst, status);
  UDate local = udate(instant) + raw + dst;
  auto instantFor = [&](UTimeZoneLocalOption option) {
    std::int32_t optionRaw = 0;
    std::int32_t optionDst = 0;
    basic->getOffsetFromLocal(local, option, option, optionRaw, optionDst, status);
    return local - optionRaw - optionDst;
  };
  UDate former = instantFor(UCAL_TZ_LOCAL_FORMER);
  UDate latter = instantFor(UCAL_TZ_LOCAL_LATTER);
  if (U_FAILURE(status) || former == latter) return false;
  // Both readings must show the same wall clock; in a gap they would not.
  auto wallClock = [&](UDate at) {
    std::int32_t r = 0;
    std::int32_t d = 0;
    basic->getOffset(at, false, r, d, status);
    return at + r + d;
  };
  return wallClock(former) == local && wallClock(latter) == local && U_SUCCESS(status);
}

Instant now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string timestamp(Instant instant) {
  const Instant second = floorToSecond(instant);
  constexpr std::string_view kPattern = "yyyy-MM-dd'T'HH:mm:ss'Z'";
  // Most timestamps are written straight from their UTC fields, without looking up the zone.
  if (const std::optional<Fields> fields = utcFields(second)) return fixedText(*fields, *fixedLayout(kPattern));
  static const Zone utc = *namedZone("UTC");
  return format(second, kPattern, utc);
}

std::string day(Instant instant, const Zone& zone) { return format(instant, "yyyy-MM-dd", zone); }

bool matches(std::string_view value, std::string_view pattern) {
  icu::RegexMatcher* compiled = matcher(pattern);
  if (compiled == nullptr) return false;
  icu::UnicodeString text = unicode(value);
  compiled->reset(text);
  // matches() must consume the whole input, so "$" before a final line feed is not enough.
  UErrorCode status = U_ZERO_ERROR;
  bool whole = compiled->matches(status);
  static const icu::UnicodeString kNothing;
  compiled->reset(kNothing);  // the matcher keeps no pointer to the caller's text
  return U_SUCCESS(status) && whole;
}

bool isBlank(std::string_view text) {
  std::int32_t index = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (index < length) {
    UChar32 codePoint = 0;
    U8_NEXT(text.data(), index, length, codePoint);
    if (codePoint < 0 || !u_isUWhiteSpace(codePoint)) return false;
  }
  return true;
}

namespace {

struct SystemName {
  CalendarSystem system;
  const char* identifier;  // the platform's name
  const char* icuKeyword;  // ICU's "calendar" locale keyword
};

constexpr std::array<SystemName, 13> kSystems{{
    {CalendarSystem::gregorian, "gregorian", "gregorian"},
    {CalendarSystem::buddhist, "buddhist", "buddhist"},
    {CalendarSystem::chinese, "chinese", "chinese"},
    {CalendarSystem::hebrew, "hebrew", "hebrew"},
    {CalendarSystem::islamic, "islamic", "islamic"},
    {CalendarSystem::islamicCivil, "islamicCivil", "islamic-civil"},
    {CalendarSystem::indian, "indian", "indian"},
    {CalendarSystem::japanese, "japanese", "japanese"},
    {CalendarSystem::persian, "persian", "persian"},
    {CalendarSystem::coptic, "coptic", "coptic"},
    {CalendarSystem::ethiopicAmeteMihret, "ethiopicAmeteMihret", "ethiopic"},
    {CalendarSystem::ethiopicAmeteAlem, "ethiopicAmeteAlem", "ethiopic-amete-alem"},
    {CalendarSystem::iso8601, "iso8601", "iso8601"},
}};

std::unique_ptr<icu::Calendar> calendarOf(CalendarSystem system, const Zone& zone) {
  if (system == CalendarSystem::gregorian) return gregorian(zone);
  const char* keyword = "gregorian";
  for (const auto& entry : kSystems) {
    if (entry.system == system) keyword = entry.icuKeyword;
  }
  icu::Locale locale(posixLocale());
  UErrorCode status = U_ZERO_ERROR;
  locale.setKeywordValue("calendar", keyword, status);
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuZone(zone).release(), locale, status));
  if (U_FAILURE(status) || !calendar) throw std::runtime_error("ICU calendar unavailable");
  // The ISO calendar is Gregorian-based: keep it proleptic like the Gregorian one.
  if (auto* base = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) base->setGregorianChange(U_DATE_MIN, status);
  return calendar;
}

}  // namespace

std::optional<CalendarSystem> calendarSystemNamed(std::string_view identifier) {
  for (const auto& entry : kSystems) {
    if (identifier == entry.identifier) return entry.system;
  }
  return std::nullopt;
}

CalendarDate calendarDate(CalendarSystem system, Instant instant, const Zone& zone) {
  auto calendar = calendarOf(system, zone);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(udate(instant), status);
  auto field = [&](UCalendarDateFields which) { return static_cast<std::int64_t>(calendar->get(which, status)); };
  CalendarDate date;
  date.era = field(UCAL_ERA);
  date.year = field(UCAL_YEAR);
  // ICU counts months from 0; Hebrew keeps a fixed slot for Adar I (see dates.h).
  date.month = field(UCAL_MONTH) + 1;
  date.day = field(UCAL_DATE);
  date.weekday = field(UCAL_DAY_OF_WEEK);
  date.isLeapMonth = system != CalendarSystem::hebrew && field(UCAL_IS_LEAP_MONTH) != 0;
  if (U_FAILURE(status)) throw std::runtime_error("ICU calendar fields unavailable");
  return date;
}

}  // namespace corvio::dates
