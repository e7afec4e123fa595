/*
 * Checks the conversion between UTF-16 and WTF-8, the UTF-8 variant that also carries lone
 * surrogates. Two tables drive the single-text tests: one sends each row through encode and back
 * through decode, the other expects decode to refuse each row. Separate tests cover decode's
 * capacity limit and the packing of an argument list by encodedSize and encodeAll. Buffers start
 * with filler, so a terminator that was never written shows up.
 */
#include "wtf8.hpp"

#include "harness/row_name.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using mervanto::wtf8::decode;
using mervanto::wtf8::encode;
using mervanto::wtf8::encodeAll;
using mervanto::wtf8::encodedLength;
using mervanto::wtf8::encodedSize;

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
  // The filler is nonzero, so the first zero unit is the terminator decode wrote, and the text is
  // cut there.
  out.resize(out.find(u'\0'));
  return {true, out};
}

struct RoundTrip {
  // Becomes part of the test's name, so it must be unique within its table and alphanumeric.
  const char* name;
  std::u16string utf16;
  std::string wtf8;
};

class Wtf8RoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(Wtf8RoundTrip, EncodesAndComesBackUnchanged) {
  const RoundTrip& row = GetParam();
  EXPECT_EQ(encoded(row.utf16), row.wtf8);
  // The capacity is the exact fit, text plus terminator, so a decode that asks for spare room
  // fails here.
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
  // 64 units are ample for every row, so a refusal can only come from the bytes themselves.
  EXPECT_FALSE(decoded(GetParam().wtf8, 64).accepted);
}

// In the cut-short rows the terminator stands where a continuation byte is due. The last row
// spells U+1F600 as two three-byte surrogates; only F0 9F 98 80 is valid, which keeps one spelling
// per text.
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

// An argument vector is converted into memory of exactly the size it needs,
// as the sanitizers see: every text ends where the next begins, and the last
// terminator ends the memory.
TEST(Wtf8EncodeAll, FillsExactlyTheSizeItNeeds) {
  const std::vector<const char16_t*> texts = {u"mervanto.exe", u"", u"a\u20AC", u"\xD83D\xDE00",
                                              u"\xD800"};
  const std::vector<std::string> expected = {"mervanto.exe", "", "a\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80", "\xED\xA0\x80"};
  const std::size_t size = encodedSize(texts.data(), texts.size());
  // Each term is one text with its terminator: 12 + 1, 0 + 1, 4 + 1, 4 + 1 and 3 + 1, 28 bytes in
  // all.
  ASSERT_EQ(size, 13U + 1U + 5U + 5U + 4U);
  const auto out = std::make_unique<char[]>(size);
  // One slot more than there are texts, prefilled with a non-null pointer, so the closing null
  // must come from encodeAll.
  std::vector<const char*> values(texts.size() + 1, out.get());
  EXPECT_EQ(encodeAll(texts.data(), texts.size(), out.get(), values.data()), out.get() + size);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(values[i], expected[i]) << "argument " << i;
  }
  EXPECT_EQ(values.back(), nullptr);
}

TEST(Wtf8EncodeAll, NoTextsNeedNothing) {
  const char16_t* const* none = nullptr;
  EXPECT_EQ(encodedSize(none, 0), 0U);
  // Even with no texts the list gets its closing null, so values needs one slot, while out stays
  // untouched.
  const char* values[] = {"left"};
  char out[1] = {'x'};
  EXPECT_EQ(encodeAll(none, 0, out, values), out);
  EXPECT_EQ(values[0], nullptr);
  EXPECT_EQ(out[0], 'x');
}

} // namespace
