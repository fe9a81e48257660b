#include <gtest/gtest.h>

#include "platform/text_folding.h"

namespace corvio::platform::text {
namespace {

struct FoldCase {
  const char* input;
  const char* locale;
  const char* folded;
};

class Folding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(Folding, FoldsCaseAndDiacritics) {
  EXPECT_EQ(foldForSearch(GetParam().input, GetParam().locale), GetParam().folded) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(Cases, Folding, ::testing::Values(
  FoldCase{"Zoë", "en_US", "zoe"},
  FoldCase{"ZOË SMITH", "en_US", "zoe smith"},
  FoldCase{"Straße", "de_DE", "strasse"},          // full case folding expands the sharp s
  FoldCase{"Ærø Łódź", "pl_PL", "ærø łodz"},        // letters without a separable mark stay
  FoldCase{"ＡＢＣ", "ja_JP", "ａｂｃ"},             // full-width letters fold case, keep their width
  FoldCase{"Île", "fr_FR", "ile"},
  FoldCase{"ISTANBUL", "tr_TR", "ıstanbul"},       // Turkish: dotless i
  FoldCase{"İzmir", "tr_TR", "izmir"},
  FoldCase{"ISTANBUL", "en_US", "istanbul"},
  FoldCase{"(+!?)", "en_US", "(+!?)"},
  FoldCase{"", "en_US", ""}));

TEST(Numeric, KeepsUnicodeNumbersOnly) {
  EXPECT_EQ(numericCharacters("(555) 123-4567"), "5551234567");
  EXPECT_EQ(numericCharacters("٠١٢ abc"), "٠١٢");  // Arabic-Indic digits are numbers too
  EXPECT_EQ(numericCharacters("no digits"), "");
  EXPECT_EQ(numericCharacters(std::string("1\xff" "2", 3)), "12");  // invalid UTF-8 is skipped
}

}  // namespace
}  // namespace corvio::platform::text
