#include "wtf8.hpp"

#include "harness/row_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using mervanto::wtf8::decode;
using mervanto::wtf8::encode;
using mervanto::wtf8::encodedLength;

std::string encoded(const std::u16string& text) {
  std::string out(encodedLength(text.c_str()) + 1, '\x7f');
  const char* const end = encode(text.c_str(), out.data());
  EXPECT_EQ(end, out.data() + out.size()) << "the end is not past the terminator";
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

// What decode makes of text with capacity units; accepted is false when it
// refuses.
struct Decoding {
  bool accepted;
  std::u16string text;
};

Decoding decoded(const std::string& text, std::size_t capacity) {
  std::u16string out(capacity, u'\x7f');
  if (!decode(text.c_str(), out.data(), capacity)) {
    return {false, {}};
  }
  out.resize(out.find(u'\0'));
  return {true, out};
}

struct RoundTrip {
  const char* name;
  std::u16string utf16;
  std::string wtf8;
};

class Wtf8RoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(Wtf8RoundTrip, EncodesAndComesBackUnchanged) {
  const RoundTrip& row = GetParam();
  EXPECT_EQ(encoded(row.utf16), row.wtf8);
  const Decoding back = decoded(row.wtf8, row.utf16.size() + 1);
  EXPECT_TRUE(back.accepted);
  EXPECT_EQ(back.text, row.utf16);
}

const RoundTrip roundTrips[] = {
    {"Empty", u"", ""},
    {"Ascii", u"four.bin", "four.bin"},
    {"TwoBytesFirst", u"\u0080", "\xC2\x80"},
    {"TwoBytesLast", u"\u07FF", "\xDF\xBF"},
    {"ThreeBytesFirst", u"\u0800", "\xE0\xA0\x80"},
    {"ThreeBytesEuro", u"a\u20AC.bin", "a\xE2\x82\xAC.bin"},
    {"ThreeBytesLast", u"\uFFFF", "\xEF\xBF\xBF"},
    {"SurrogatePairFirst", u"\xD800\xDC00", "\xF0\x90\x80\x80"},
    {"SurrogatePairEmoji", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"SurrogatePairLast", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    {"LoneHighSurrogate", u"a\xD800z", "a\xED\xA0\x80z"},
    {"LoneLowSurrogate", u"a\xDC00z", "a\xED\xB0\x80z"},
    {"HighSurrogateLast", u"a\xD83D", "a\xED\xA0\xBD"},
    {"LowBeforeHighIsNoPair", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
};
INSTANTIATE_TEST_SUITE_P(Table, Wtf8RoundTrip, testing::ValuesIn(roundTrips), rowName);

struct Malformed {
  const char* name;
  std::string wtf8;
};

class Wtf8Malformed : public testing::TestWithParam<Malformed> {};

TEST_P(Wtf8Malformed, IsRejected) {
  EXPECT_FALSE(decoded(GetParam().wtf8, 64).accepted);
}

const Malformed malformed[] = {
    {"StrayContinuationByte", "a\x80"},
    {"TwoByteCutShort", "a\xC3"},
    {"ThreeByteCutShort", "\xE2\x82"},
    {"FourByteCutShort", "\xF0\x9F\x98"},
    {"LeadWithoutContinuation", "\xC3\x41"},
    {"OverlongTwoBytes", "\xC0\x80"},
    {"OverlongTwoBytesC1", "\xC1\xBF"},
    {"OverlongThreeBytes", "\xE0\x80\x80"},
    {"OverlongFourBytes", "\xF0\x80\x80\x80"},
    {"PastU10FFFF", "\xF4\x90\x80\x80"},
    {"LeadF5", "\xF5\x80\x80\x80"},
    {"ByteFF", "\xFF"},
    {"PairAsTwoSurrogates", "\xED\xA0\xBD\xED\xB8\x80"},
};
INSTANTIATE_TEST_SUITE_P(Table, Wtf8Malformed, testing::ValuesIn(malformed), rowName);

// The capacity counts the terminator, and a pair needs both of its units.
TEST(Wtf8Decode, RefusesWhatDoesNotFit) {
  EXPECT_FALSE(decoded("abc", 3).accepted);
  EXPECT_TRUE(decoded("abc", 4).accepted);
  EXPECT_FALSE(decoded("\xF0\x9F\x98\x80", 2).accepted);
  EXPECT_TRUE(decoded("\xF0\x9F\x98\x80", 3).accepted);
  EXPECT_FALSE(decoded("", 0).accepted);
}

} // namespace
