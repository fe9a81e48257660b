/*
 * Checks how platform values are cleaned and turned into the JSON texts callers receive. Names and
 * country codes are tested first, then the locality built from them, then the encoded status,
 * failure and success records. The functions are called directly with plain values, so no
 * provider, queue or simulated platform is involved. Encoded records are mostly compared as whole
 * texts, which makes key order and omitted fields part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "location/records.h"

namespace corvio::location {
namespace {

// An empty kept value means the input is rejected as a whole, not shortened or repaired.
struct NameCase {
  const char* label;
  std::optional<std::string> input;
  std::optional<std::string> kept;
};

class LocalityNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocalityNameTest, KeepsOnlyUsableNames) { EXPECT_EQ(localityName(GetParam().input), GetParam().kept); }

// Trimming comes before the length check, so 150 letters with a space at each end are kept. The
// limit of 150 counts Unicode scalars and not bytes: 150 two-byte letters take 300 bytes and still
// pass. Trimming also covers Unicode spaces, while a control character or invalid byte inside the
// name rejects it.
INSTANTIATE_TEST_SUITE_P(
    Names, LocalityNameTest,
    ::testing::Values(NameCase{"plain", "Berlin", "Berlin"}, NameCase{"trimmed", " \n\tK\xC3\xB6ln \r\n", "K\xC3\xB6ln"},
                      NameCase{"unicode_space_trimmed", "\xE2\x80\x83Paris\xC2\xA0", "Paris"},
                      NameCase{"absent", std::nullopt, std::nullopt}, NameCase{"blank", " \n ", std::nullopt},
                      NameCase{"control_inside", "Ber\x01lin", std::nullopt},
                      NameCase{"c1_control_inside", "Ber\xC2\x85lin", std::nullopt},
                      NameCase{"invalid_utf8", "Ber\xFFlin", std::nullopt},
                      NameCase{"150_scalars", std::string(150, 'a'), std::string(150, 'a')},
                      NameCase{"150_two_byte_scalars", [] { std::string s; for (int i = 0; i < 150; ++i) s += "\xC3\xA9"; return s; }(),
                               [] { std::string s; for (int i = 0; i < 150; ++i) s += "\xC3\xA9"; return s; }()},
                      NameCase{"151_scalars", std::string(151, 'a'), std::nullopt},
                      NameCase{"151_after_trim_150", " " + std::string(150, 'a') + " ", std::string(150, 'a')}),
    [](const auto& info) { return std::string(info.param.label); });

struct CodeCase {
  const char* label;
  std::optional<std::string> input;
  std::optional<std::string> kept;
};

class CountryCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CountryCodeTest, UpperCasesAndChecks) { EXPECT_EQ(countryCode(GetParam().input), GetParam().kept); }

// After trimming, one to three ASCII letters are accepted and upper-cased, so " us\n" becomes
// "US". Length and letters are all that is checked: "X" passes although it names no country.
INSTANTIATE_TEST_SUITE_P(Codes, CountryCodeTest,
                         ::testing::Values(CodeCase{"two", "DE", "DE"}, CodeCase{"lower_three", "deu", "DEU"},
                                           CodeCase{"trimmed", " us\n", "US"}, CodeCase{"one", "x", "X"},
                                           CodeCase{"four", "ABCD", std::nullopt}, CodeCase{"digit", "D1", std::nullopt},
                                           CodeCase{"empty", "", std::nullopt}, CodeCase{"non_ascii", "\xC3\xA9", std::nullopt},
                                           CodeCase{"absent", std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

// A country code alone does not make a locality. In the second case the 151-letter city is dropped
// by itself, and the region is enough to keep the rest.
TEST(LocalityTest, NeedsCityRegionOrCountry) {
  platform::Placemark onlyCode;
  onlyCode.isoCountryCode = "de";
  EXPECT_FALSE(localityOf(onlyCode));

  platform::Placemark region;
  region.administrativeArea = " Bavaria ";
  region.isoCountryCode = "de";
  region.locality = std::string(151, 'x');
  auto locality = localityOf(region);
  ASSERT_TRUE(locality);
  EXPECT_FALSE(locality->city);
  EXPECT_EQ(locality->region, "Bavaria");
  EXPECT_EQ(locality->countryCode, "DE");
}

TEST(EncodingTest, RecordsHaveSortedKeys) {
  LocationStatus status{Permission::granted, AccuracyAuthorization::reduced};
  EXPECT_EQ(encodeJSON(status), R"({"accuracyAuthorization":"reduced","permission":"granted"})");
  // A default status is unavailable with unknown accuracy, and the reason and state keys are
  // merged into the same flat record.
  EXPECT_EQ(encodeJSON(LocationStatus{}, UnavailableReason::geocodeTimeout),
            R"({"accuracyAuthorization":"unknown","permission":"unavailable","reason":"geocode_timeout","state":"unavailable"})");
  Locality locality{"Berlin", std::nullopt, "Germany", "DE"};
  // 1700000000 whole seconds give 22:13:20 UTC on that day, and the remaining 123 milliseconds
  // become the fraction. The absent region is left out of the text instead of being written as
  // null.
  auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
  EXPECT_EQ(encodeJSON(status, locality, 65.5, at),
            R"({"accuracyAuthorization":"reduced","accuracyMeters":65.5,"locality":{"city":"Berlin","country":"Germany","countryCode":"DE"},)"
            R"("observedAt":"2023-11-14T22:13:20.123Z","permission":"granted","state":"available"})");
}

// The loop casts each index to the enum, which ties this list to the declaration order. An
// enumerator inserted in the middle shifts the later texts, and the bound of 15 has to grow with
// the list.
TEST(EncodingTest, EveryReasonHasItsText) {
  const char* expected[] = {"permission_required", "permission_denied", "permission_restricted", "location_services_disabled",
                            "not_foreground", "busy", "cancelled", "timeout", "invalid_fix", "simulated_fix",
                            "location_error", "geocode_timeout", "geocode_error", "locality_unavailable", "disposed"};
  for (int i = 0; i < 15; ++i) {
    std::string text = encodeJSON(LocationStatus{}, static_cast<UnavailableReason>(i));
    EXPECT_NE(text.find(std::string("\"reason\":\"") + expected[i] + "\""), std::string::npos) << text;
  }
}

// JSON has no form for NaN, so the whole record gives way to a fixed text. It reports unavailable
// even though the status passed in was granted, and its keys are not sorted like those of a normal
// record.
TEST(EncodingTest, UnencodableRecordFallsBack) {
  Locality locality{"Berlin", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(encodeJSON(LocationStatus{Permission::granted, AccuracyAuthorization::full}, locality,
                       std::numeric_limits<double>::quiet_NaN(), std::chrono::system_clock::now()),
            R"({"permission":"unavailable","accuracyAuthorization":"unknown"})");
}

}  // namespace
}  // namespace corvio::location
