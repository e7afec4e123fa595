#include "writer.hpp"

#include "harness/decimal_text.hpp"
#include "harness/row_name.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RangeCase {
  const char* name;
  std::int32_t start;
  std::int32_t count;
  std::int32_t size;
  std::int32_t begin; // expected; an empty range has begin == end
  std::int32_t end;
};

class SelectRange : public testing::TestWithParam<RangeCase> {};

TEST_P(SelectRange, ClampsToTheFileWithoutOverflow) {
  const RangeCase& row = GetParam();
  const mervanto::ByteRange range = mervanto::selectRange(row.start, row.count, row.size);
  EXPECT_EQ(range.begin, row.begin);
  EXPECT_EQ(range.end, row.end);
}

const RangeCase rangeCases[] = {
    {"WholeFile", 0, 4, 4, 0, 4},
    {"CountPastEnd", 0, 100, 4, 0, 4},
    {"Middle", 2, 1, 4, 2, 3},
    {"LastByte", 3, 100, 4, 3, 4},
    {"StartAtSize", 4, 1, 4, 4, 4},
    {"StartPastSize", 9, 1, 4, 4, 4},
    {"ZeroCount", 1, 0, 4, 1, 1},
    {"NegativeCount", 1, -3, 4, 0, 0},
    {"NegativeStartCoversHead", -2, 5, 4, 0, 3},
    {"NegativeStartEndsBeforeZero", -5, 3, 4, 0, 0},
    {"NegativeStartEndsAtZero", -2, 2, 4, 0, 0},
    {"EmptyFile", 0, 10, 0, 0, 0},
    {"MaxStartMaxCount", INT32_MAX, INT32_MAX, 4, 4, 4},
    {"MinStartMaxCount", INT32_MIN, INT32_MAX, 4, 0, 0},
    {"MinStartMinCount", INT32_MIN, INT32_MIN, 4, 0, 0},
    {"MaxStartMinCount", INT32_MAX, INT32_MIN, 4, 0, 0},
    {"NegativeStartMaxCount", -1, INT32_MAX, 4, 0, 4},
    {"SumPastInt32OnLargestFile", 2147483640, 100, INT32_MAX, 2147483640, INT32_MAX},
    {"LastByteOfLargestFile", INT32_MAX - 1, 1, INT32_MAX, INT32_MAX - 1, INT32_MAX},
};

INSTANTIATE_TEST_SUITE_P(Table, SelectRange, testing::ValuesIn(rangeCases), rowName);

using mervanto::OutputKind;

struct WriterCase {
  const char* name;
  std::size_t count;
  int fill; // a byte value, or -1 for random bytes
  OutputKind kind;
};

class WriteDecimalBytes : public testing::TestWithParam<WriterCase> {};

// Many buffers' worth, so that chunk boundaries fall inside the data.
TEST_P(WriteDecimalBytes, MatchesToStringAcrossBuffers) {
  const WriterCase& row = GetParam();
  std::vector<unsigned char> bytes(row.count, static_cast<unsigned char>(row.fill));
  if (row.fill < 0) {
    std::mt19937 random(12345);
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(random());
    }
  }
  std::ostringstream out;
  mervanto::writeDecimalBytes(bytes.data(), bytes.size(), row.kind, out);
  EXPECT_EQ(out.str(), decimalText(bytes));
}

constexpr std::size_t pipeWrite = mervanto::bytesPerWriteTo(OutputKind::pipeOrSocket);
constexpr std::size_t otherWrite = mervanto::bytesPerWriteTo(OutputKind::other);

const WriterCase writerCases[] = {
    {"Nothing", 0, 0, OutputKind::pipeOrSocket},
    {"RandomMegabyte", 1 << 20, -1, OutputKind::pipeOrSocket},
    {"RandomMegabyteNotIntoAPipe", 1 << 20, -1, OutputKind::other},
    {"WidestTextsFillEachBufferExactly", 3 * pipeWrite + 1, 255, OutputKind::pipeOrSocket},
    {"WidestTextsFillEachLargerBufferExactly", 3 * otherWrite + 1, 255, OutputKind::other},
    {"NarrowestTexts", 100003, 0, OutputKind::pipeOrSocket},
};

INSTANTIATE_TEST_SUITE_P(Table, WriteDecimalBytes, testing::ValuesIn(writerCases), rowName);

} // namespace
