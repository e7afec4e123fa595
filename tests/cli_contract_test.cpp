// Black-box tests of the contract's tables: the command line and the order of
// its checks, how the numbers are read, which bytes are written and how. Each
// run is checked byte for byte, with standard error empty and exit status 0.

#include "harness/cli_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace cli;

// The plain runs: every test file adds its table of them.
TEST_P(Cli, WritesExactlyTheExpectedText) {
  if (!meansSomethingHere(GetParam().scope)) {
    GTEST_SKIP() << GetParam().scope.elsewhere;
  }
  expectRun(GetParam().args, GetParam().expected);
}

// The command line and the order of its checks.
const CliCase argumentCases[] = {
    {"NoArguments", {}, wrongCount},
    {"OneArgument", {"four.bin"}, wrongCount},
    {"TwoArguments", {"four.bin", "0"}, wrongCount},
    {"FourArguments", {"four.bin", "0", "4", "4"}, wrongCount},
    {"WrongCountBeforeBadNumbers", {"missing", "x", "y", "z"}, wrongCount},
    {"StartEmpty", {"four.bin", "", "4"}, badStart},
    {"StartThreeSpaces", {"four.bin", "   ", "4"}, badStart},
    {"StartLetters", {"four.bin", "abc", "4"}, badStart},
    {"StartSignOnly", {"four.bin", "-", "4"}, badStart},
    {"BadStartBeforeMissingFile", {"missing", "abc", "4"}, badStart},
    {"BadStartBeforeBadCount", {"four.bin", "abc", "x"}, badStart},
    {"CountOneLetter", {"four.bin", "0", "x"}, badCount},
    {"CountEmpty", {"four.bin", "0", ""}, badCount},
    {"BadCountBeforeMissingFile", {"missing", "0", "x"}, badCount},
    {"BadCountBeforeUnloadableFile", {"fifo", "0", "x"}, badCount},
    {"MissingFile", {"missing", "0", "4"}, openFailed},
    {"EmptyName", {"", "0", "4"}, openFailed},
};
INSTANTIATE_TEST_SUITE_P(Arguments, Cli, testing::ValuesIn(argumentCases), rowName);

// How the numbers are read: like C's "%d", saturating outside 32 bits.
const CliCase numberCases[] = {
    {"StartLeadingSpaces", {"all.bin", "  42", "1"}, "42 -1"},
    {"StartPlusSign", {"all.bin", "+7", "1"}, "7 -1"},
    {"StartTrailingLetters", {"all.bin", "12abc", "1"}, "12 -1"},
    {"StartHexIsZero", {"all.bin", "0x10", "1"}, "0 -1"},
    {"StartLeadingZeroIsDecimal", {"all.bin", "08", "1"}, "8 -1"},
    {"CountTrailingLetters", {"all.bin", "250", "3xyz"}, "250 251 252 -1"},
    {"CountHugeMeansToTheEnd", {"four.bin", "1", "99999999999999"}, "127 128 255 -1"},
    {"StartHugeWritesNothing", {"four.bin", "99999999999999", "4"}, "-1"},
    {"StartHugeNegativeWritesNothing", {"four.bin", "-99999999999999", "2147483647"}, "-1"},
    {"CountHugeNegativeWritesNothing", {"four.bin", "0", "-99999999999999"}, "-1"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, Cli, testing::ValuesIn(numberCases), rowName);

// The range written from the four bytes 0 127 128 255.
const CliCase rangeCases[] = {
    {"Whole", {"four.bin", "0", "4"}, "0 127 128 255 -1"},
    {"CountPastEnd", {"four.bin", "0", "100"}, "0 127 128 255 -1"},
    {"OneInTheMiddle", {"four.bin", "2", "1"}, "128 -1"},
    {"LastByte", {"four.bin", "3", "100"}, "255 -1"},
    {"StartAtEnd", {"four.bin", "4", "1"}, "-1"},
    {"ZeroCount", {"four.bin", "1", "0"}, "-1"},
    {"NegativeCount", {"four.bin", "1", "-3"}, "-1"},
    {"NegativeStart", {"four.bin", "-2", "5"}, "0 127 128 -1"},
    {"NegativeStartEndingBeforeZero", {"four.bin", "-9", "3"}, "-1"},
    {"MaxStartMaxCount", {"four.bin", "2147483647", "2147483647"}, "-1"},
    {"MinStartMaxCount", {"four.bin", "-2147483648", "2147483647"}, "-1"},
    {"EmptyFileFromZero", {"empty.bin", "0", "10"}, "-1"},
    {"EmptyFileZeroCount", {"empty.bin", "5", "0"}, "-1"},
    {"OneByteFile", {"one.bin", "0", "10"}, "42 -1"},
    {"CarriageReturnsAndByte26Unchanged", {"crlf.bin", "0", "10"}, "97 13 10 26 13 -1"},
    {"NameNotTrimmed", {" four.bin", "0", "10"}, "1 2 -1"},
    {"SymlinkToFile", {"link.bin", "0", "4"}, "0 127 128 255 -1", posixSymlinks},
};
INSTANTIATE_TEST_SUITE_P(Ranges, Cli, testing::ValuesIn(rangeCases), rowName);

TEST(CliBytes, EveryValueFrom0To255) {
  expectRun({"all.bin", "0", "256"}, dumpOf(allByteValues()));
}

TEST(CliBytes, ManyBuffersOfRandomBytes) {
  expectRun({"random.bin", "1", "2147483647"}, dumpOf(randomBytes(300000).substr(1)));
}

} // namespace
