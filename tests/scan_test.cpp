#include "driver.hpp"

#include "harness/row_name.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

struct ScanCase {
  const char* name;
  const char* text;
  std::optional<std::int32_t> expected;
};

class ScanInt32 : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanInt32, ReadsLikePercentDWithSaturation) {
  EXPECT_EQ(mervanto::scanInt32(GetParam().text), GetParam().expected);
}

const ScanCase scanCases[] = {
    {"Zero", "0", 0},
    {"Plain", "42", 42},
    {"LeadingSpaces", "  42", 42},
    {"LeadingTabNewlineVtabFormfeedReturn", "\t\n\v\f\r9", 9},
    {"PlusSign", "+7", 7},
    {"MinusSign", "-7", -7},
    {"MinusZero", "-0", 0},
    {"LeadingZerosAreDecimal", "08", 8},
    {"TrailingLettersIgnored", "12abc", 12},
    {"TrailingSpaceIgnored", "12 34", 12},
    {"HexPrefixStopsAtX", "0x10", 0},
    {"ExponentNotRead", "1e5", 1},
    {"DecimalPointStops", "3.9", 3},
    {"Int32Max", "2147483647", INT32_MAX},
    {"Int32Min", "-2147483648", INT32_MIN},
    {"JustAboveInt32MaxSaturates", "2147483648", INT32_MAX},
    {"JustBelowInt32MinSaturates", "-2147483649", INT32_MIN},
    {"BeyondInt64Saturates", "99999999999999999999999999", INT32_MAX},
    {"BeyondInt64NegativeSaturates", "-99999999999999999999999999", INT32_MIN},
    {"ManyLeadingZerosThenMax", "0000000000000000000002147483647", INT32_MAX},
    {"Empty", "", std::nullopt},
    {"SpacesOnly", "   ", std::nullopt},
    {"LettersOnly", "abc", std::nullopt},
    {"SignOnly", "+", std::nullopt},
    {"MinusOnly", "-", std::nullopt},
    {"DoubleSign", "+-1", std::nullopt},
    {"SpaceAfterSign", "- 1", std::nullopt},
    {"LetterBeforeDigits", "x12", std::nullopt},
    {"NonAsciiDigit", "\xd9\xa1", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, ScanInt32, testing::ValuesIn(scanCases), rowName);

} // namespace
