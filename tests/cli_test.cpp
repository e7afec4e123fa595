// Black-box tests: the built executable, run on small fixtures, checked byte
// for byte on standard output, with standard error empty and exit status 0.

#include "child_process.hpp"
#include "decimal_text.hpp"
#include "faulty_files.hpp"
#include "test_system.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsystem::Platform;

namespace {

const std::string wrongCount = "-2: Incorrect number of arguments";
const std::string badStart = "-3: readStart argument must be an integer";
const std::string badCount = "-4: readCount argument must be an integer";
const std::string openFailed = "-5: Could not open file";

// A whole successful run's output: the bytes, then the end of the data.
std::string dumpOf(const std::string& bytes) {
  return decimalText(bytes) + "-1";
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string allByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// Three writes and a byte of "255 ", each write filling the largest buffer
// to its end.
std::string widestBytes() {
  return std::string(3 * 16384 + 1, '\xff');
}

std::string randomBytes(std::size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random());
  }
  return bytes;
}

// Names beyond ASCII, each a file of its own: beyond Latin-1, beyond the
// Windows ANSI code page (where € is in code page 1252 at a byte of its own),
// and beyond the Basic Multilingual Plane, a surrogate pair in UTF-16.
const char* const unicodeNames[] = {"dätä-日本.bin", "šđč.bin", "a€.bin", "emoji-😀.bin"};

std::string unicodeContent(const std::string& name) {
  return std::string{'\x05', static_cast<char>(name.size())};
}

// Directories nested past 260 characters, the length of MAX_PATH, with
// four.bin's bytes at the bottom.
std::string longPath() {
  std::string path;
  for (int level = 0; level < 6; ++level) {
    path += std::string(50, static_cast<char>('a' + level)) + "/";
  }
  return path + "four.bin";
}

bool underValgrind() {
  for (const std::string& word : launcherWords()) {
    if (word.find("valgrind") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The fixtures, made once in a fresh directory that the tool runs in.
class Fixtures : public testing::Environment {
public:
  static inline fs::path dir;

  void SetUp() override {
    dir = testsystem::makeTestDirectory();
    writeFile(dir / "four.bin", std::string{'\x00', '\x7f', '\x80', '\xff'});
    writeFile(dir / "empty.bin", "");
    writeFile(dir / "one.bin", "*");
    writeFile(dir / "all.bin", allByteValues());
    writeFile(dir / " four.bin", std::string{'\x01', '\x02'});
    writeFile(dir / "crlf.bin", "a\r\n\x1a\r");
    writeFile(dir / "random.bin", randomBytes(300000));
    writeFile(dir / "widest.bin", widestBytes());
    writeFile(dir / "unreadable.bin", "x");
    fs::permissions(dir / "unreadable.bin", fs::perms::none);
    fs::create_directory(dir / "dir");
    testsystem::makePosixSpecialFiles(dir);
    for (const char* name : unicodeNames) {
      writeFile(dir / fs::u8path(name), unicodeContent(name));
    }
    const fs::path deep = dir / fs::u8path(longPath());
    fs::create_directories(deep.parent_path());
    writeFile(deep, std::string{'\x00', '\x7f', '\x80', '\xff'});
    writeFile(dir / "held.bin", "held");
    testsystem::makeSparseFile(dir / "two-gib.bin", std::uintmax_t{1} << 31);
    testsystem::makeSparseFile(dir / "four-gib-plus-3.bin", (std::uintmax_t{1} << 32) + 3);
    testsystem::makeSparseFile(dir / "largest.bin", (std::uintmax_t{1} << 31) - 1);
    testsystem::makeSparseFile(dir / "one-gib.bin", std::uintmax_t{1} << 30);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const auto* const fixtures = testing::AddGlobalTestEnvironment(new Fixtures);

ChildResult runInFixtures(const std::vector<std::string>& args, ChildOptions options = {}) {
  options.workingDirectory = Fixtures::dir.string();
  return runMervanto(args, options);
}

// Every run ends the same way whatever it wrote: quietly, with status 0.
void expectCleanExit(const ChildResult& result) {
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

void expectRun(const std::vector<std::string>& args, const std::string& expected) {
  const ChildResult result = runInFixtures(args);
  EXPECT_EQ(result.out, expected);
  expectCleanExit(result);
}

// The systems on which a case means something; elsewhere it skips, saying why.
struct Scope {
  bool posix = true;
  bool windows = true;
  const char* elsewhere = "";
};

constexpr Scope posixOnly(const char* why) {
  return {true, false, why};
}

constexpr Scope windowsOnly(const char* why) {
  return {false, true, why};
}

bool meansSomethingHere(const Scope& scope) {
  return testsystem::thisPlatform == Platform::windows ? scope.windows : scope.posix;
}

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
  Scope scope = {};
};

class Cli : public testing::TestWithParam<CliCase> {};

TEST_P(Cli, WritesExactlyTheExpectedText) {
  if (!meansSomethingHere(GetParam().scope)) {
    GTEST_SKIP() << GetParam().scope.elsewhere;
  }
  expectRun(GetParam().args, GetParam().expected);
}

constexpr Scope posixSymlinks =
    posixOnly("wine makes no symbolic links, and Windows only with a privilege");
constexpr Scope windowsNames = windowsOnly("POSIX reads every character of a name as it is");
constexpr Scope windowsDevices = windowsOnly("a Windows device name; on POSIX a missing file");

std::string caseName(const testing::TestParamInfo<CliCase>& info) {
  return info.param.name;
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
INSTANTIATE_TEST_SUITE_P(Arguments, Cli, testing::ValuesIn(argumentCases), caseName);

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
INSTANTIATE_TEST_SUITE_P(Numbers, Cli, testing::ValuesIn(numberCases), caseName);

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
INSTANTIATE_TEST_SUITE_P(Ranges, Cli, testing::ValuesIn(rangeCases), caseName);

// Names that are not a loadable file, and devices that read as empty.
const CliCase fileCases[] = {
    {"Directory", {"dir", "0", "4"}, openFailed},
    {"FifoWithoutWriterDoesNotBlock",
     {"fifo", "0", "4"},
     openFailed,
     posixOnly("Windows has no FIFOs in its file systems")},
    {"Socket", {"socket", "0", "4"}, openFailed, posixOnly("Windows has no sockets with names")},
    {"DanglingSymlink", {"dangling", "0", "4"}, openFailed, posixSymlinks},
    {"SymlinkLoop", {"loopA", "0", "4"}, openFailed, posixSymlinks},
    {"PathThroughRegularFile", {"four.bin/x", "0", "4"}, openFailed},
    {"NameTooLong", {std::string(5000, 'n'), "0", "4"}, openFailed},
    {"SizeOf2GiB", {"two-gib.bin", "0", "4"}, openFailed},
    {"SizeThatWouldWrapTo3", {"four-gib-plus-3.bin", "0", "4"}, openFailed},
    {"ProcFileWithoutAnEnd",
     {"/proc/version", "0", "4"},
     openFailed,
     posixOnly("/proc is Linux's")},
    {"DevNullIsEmpty", {"/dev/null", "0", "4"}, "-1", posixOnly("/dev is POSIX's")},
    {"DevZeroHasNoSize", {"/dev/zero", "0", "4"}, "-1", posixOnly("/dev is POSIX's")},
    {"NulIsEmpty", {"NUL", "0", "4"}, "-1", windowsDevices},
    {"NulInAnyDirectoryIsEmpty", {"dir\\nul", "0", "4"}, "-1", windowsDevices},
};
INSTANTIATE_TEST_SUITE_P(Files, Cli, testing::ValuesIn(fileCases), caseName);

// Names beyond ASCII and the arguments' characters reach the open whole: no
// character becomes a lookalike of the ANSI code page, which would turn a
// fullwidth digit into a digit, or a fullwidth quote into a quote and so
// change how many arguments there are.
const CliCase unicodeCases[] = {
    {"LatinAndCjk", {"dätä-日本.bin", "0", "9"}, dumpOf(unicodeContent("dätä-日本.bin"))},
    {"LatinExtended", {"šđč.bin", "0", "9"}, dumpOf(unicodeContent("šđč.bin"))},
    {"EuroSignOfCodePage1252", {"a€.bin", "0", "9"}, dumpOf(unicodeContent("a€.bin"))},
    {"EmojiBeyondTheBmp", {"emoji-😀.bin", "0", "9"}, dumpOf(unicodeContent("emoji-😀.bin"))},
    {"FullwidthDigitIsNoStart", {"four.bin", "１", "4"}, badStart},
    {"FullwidthDigitIsNoCount", {"four.bin", "0", "１"}, badCount},
    {"FullwidthQuoteLeavesTheCount", {"four.bin", "0", "4＂ x"}, "0 127 128 255 -1"},
};
INSTANTIATE_TEST_SUITE_P(Unicode, Cli, testing::ValuesIn(unicodeCases), caseName);

// How Windows reads a name before it opens it. On POSIX, every one of these
// names another file, which does not exist.
const CliCase windowsNameCases[] = {
    {"TrailingDotsAndSpacesDropped", {"four.bin. . ", "0", "4"}, "0 127 128 255 -1", windowsNames},
    {"BackslashSeparates", {"dir\\..\\four.bin", "0", "4"}, "0 127 128 255 -1", windowsNames},
    {"CaseIgnored", {"FOUR.BIN", "0", "4"}, "0 127 128 255 -1", windowsNames},
};
INSTANTIATE_TEST_SUITE_P(WindowsNames, Cli, testing::ValuesIn(windowsNameCases), caseName);

TEST(CliNames, PathLongerThanMaxPath) {
  ASSERT_GT(longPath().size(), 260U);
  expectRun({longPath(), "0", "4"}, "0 127 128 255 -1");
}

// A drive path on Windows, with either separator; a path from / on POSIX.
TEST(CliNames, AbsolutePath) {
  expectRun({(Fixtures::dir / "four.bin").string(), "1", "2"}, "127 128 -1");
  expectRun({(Fixtures::dir / "four.bin").generic_string(), "1", "2"}, "127 128 -1");
}

// Devices whose reads would wait, for a console's user, a port's line: -5 at
// once. The tool gets a console of its own, so that CON and CONIN$ open.
class CliWaitingDevices : public testing::TestWithParam<const char*> {};

TEST_P(CliWaitingDevices, RefusedWithoutWaiting) {
  if (!meansSomethingHere(windowsDevices)) {
    GTEST_SKIP() << windowsDevices.elsewhere;
  }
  ChildOptions options;
  options.ownConsole = true;
  const ChildResult result = runInFixtures({GetParam(), "0", "4"}, options);
  EXPECT_EQ(result.out, openFailed);
  expectCleanExit(result);
}

INSTANTIATE_TEST_SUITE_P(Table, CliWaitingDevices,
                         testing::Values("CON", "CONIN$", "COM1", "AUX", "dir\\con"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           }
                           return name;
                         });

// A pipe that has a writer, or a server, that never writes: the open finds it
// at once, and a read would wait for ever.
TEST(CliFiles, PipeWithASilentWriterDoesNotBlock) {
  const testsystem::SilentPipe pipe(Fixtures::dir);
  expectRun({pipe.name(), "0", "4"}, openFailed);
}

// Another process holds the file open while the tool reads it. The tool's
// open takes nothing from it: whatever that process shares, reading included,
// the tool loads the file, and while it reads, others may still write,
// rename and delete it.
struct HeldCase {
  const char* name;
  testsystem::Hold hold;
  std::string expected;
  Scope scope = {};
};

class CliHeldFile : public testing::TestWithParam<HeldCase> {};

TEST_P(CliHeldFile, LoadsAsSharingAllows) {
  if (!meansSomethingHere(GetParam().scope)) {
    GTEST_SKIP() << GetParam().scope.elsewhere;
  }
  const testsystem::HeldFile held(Fixtures::dir / "held.bin", GetParam().hold);
  expectRun({"held.bin", "0", "4"}, GetParam().expected);
}

constexpr Scope shareModes = windowsOnly("POSIX opens have no share modes");
const HeldCase heldCases[] = {
    {"ForWriting", testsystem::Hold::writing, "104 101 108 100 -1"},
    {"ForWritingSharingOnlyReading", testsystem::Hold::writingSharingOnlyReading,
     "104 101 108 100 -1", shareModes},
    {"ForRenameOrDelete", testsystem::Hold::deletion, "104 101 108 100 -1", shareModes},
    {"ExclusivelyIsRefusedAtOnce", testsystem::Hold::exclusively, openFailed, shareModes},
};
INSTANTIATE_TEST_SUITE_P(Table, CliHeldFile, testing::ValuesIn(heldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliBytes, EveryValueFrom0To255) {
  expectRun({"all.bin", "0", "256"}, dumpOf(allByteValues()));
}

TEST(CliBytes, ManyBuffersOfRandomBytes) {
  expectRun({"random.bin", "1", "2147483647"}, dumpOf(randomBytes(300000).substr(1)));
}

TEST(CliFiles, UnreadableFile) {
  if (const std::string why = testsystem::whyPermissionsDoNotApply(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expectRun({"unreadable.bin", "0", "4"}, openFailed);
}

// The end of the largest loadable file, where start + count passes 2^31 - 1.
TEST(CliFiles, LargestFileEndPastInt32) {
  if (underValgrind()) {
    GTEST_SKIP() << "a 2 GiB image is too slow to load under valgrind";
  }
  expectRun({"largest.bin", "2147483640", "100"}, "0 0 0 0 0 0 0 -1");
}

// A buffer that cannot be allocated: the address space is limited in the
// child, or under AddressSanitizer (which needs a vast address space of its
// own) the allocator is told to fail large requests instead.
TEST(CliFiles, AllocationFailure) {
  if (underValgrind()) {
    GTEST_SKIP() << "valgrind's allocator cannot be limited";
  }
  ChildOptions options;
#if defined(__SANITIZE_ADDRESS__)
  options.environment = {
      {"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=256"}};
#else
  options.limits = {{Limit::addressSpace, 512UL << 20}};
#endif
  if (const std::string why = unavailableHere(options); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ChildResult result = runInFixtures({"one-gib.bin", "0", "4"}, options);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator announces the refusal itself in one line; that
  // line is the runtime's, not the tool's.
  const std::string warning = "AddressSanitizer failed to allocate";
  if (result.err.find(warning) != std::string::npos &&
      result.err.find('\n') == result.err.size() - 1) {
    result.err.clear();
  }
#endif
  EXPECT_EQ(result.out, openFailed);
  expectCleanExit(result);
}

// sysfs reports a 4096-byte end and delivers only a few bytes.
TEST(CliFiles, ShortReadKeepsOnlyDeliveredBytes) {
  const fs::path online = "/sys/devices/system/cpu/online";
  std::ifstream file(online, std::ios::binary);
  if (!file) {
    GTEST_SKIP() << online << " is absent";
  }
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  expectRun({online.string(), "0", "2147483647"}, dumpOf(content));
}

struct OutputCase {
  const char* name;
  StdoutTarget target;
};

class CliUnwritableOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(CliUnwritableOutput, EndsQuietlyWithStatus0) {
  ChildOptions options;
  options.stdoutTarget = GetParam().target;
  if (const std::string why = unavailableHere(options); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expectCleanExit(runInFixtures({"random.bin", "0", "2147483647"}, options));
}

const OutputCase outputCases[] = {
    {"DevFull", StdoutTarget::devFull},
    {"ClosedStdout", StdoutTarget::closed},
    {"ReaderGone", StdoutTarget::brokenPipe},
};
INSTANTIATE_TEST_SUITE_P(Table, CliUnwritableOutput, testing::ValuesIn(outputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads that fail, from a FUSE file system of the test tree whose files fail
// at chosen offsets (tests/faulty_files.hpp). A failed read is a file that
// could not be loaded: -5, and nothing of it written.
class CliReadErrors : public testing::TestWithParam<faulty::File> {
public:
  static void SetUpTestSuite() { skipReason = testsystem::mountFaultyFileSystem(mountPoint()); }

  static void TearDownTestSuite() { testsystem::unmountFaultyFileSystem(mountPoint()); }

protected:
  void SetUp() override {
    if (!skipReason.empty()) {
      GTEST_SKIP() << skipReason;
    }
  }

  static fs::path mountPoint() { return Fixtures::dir / "faulty"; }

private:
  static inline std::string skipReason;
};

TEST_P(CliReadErrors, FailedReadIsOpenFailed) {
  const faulty::File& file = GetParam();
  const std::string expected = file.failAt < 0 ? dumpOf(faulty::contentOf(file)) : openFailed;
  expectRun({(mountPoint() / file.name).string(), "0", "2147483647"}, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CliReadErrors, testing::ValuesIn(faulty::files),
                         [](const auto& info) { return std::string(info.param.label); });

// An output handed over in non-blocking mode, drained by a reader slower
// than the tool: every byte and the final -1 arrive, and the flag the caller
// shares is left as it was.
struct SlowReaderCase {
  const char* name;
  StdoutTarget target;
  std::chrono::milliseconds delay;
  std::chrono::milliseconds pause;
  std::size_t chunk;
  bool onlyWhatIsThere = false;
};

class CliNonBlockingOutput : public testing::TestWithParam<SlowReaderCase> {};

TEST_P(CliNonBlockingOutput, EveryByteArrives) {
  const SlowReaderCase& row = GetParam();
  ChildOptions options;
  options.stdoutTarget = row.target;
  options.readDelay = row.delay;
  options.readPause = row.pause;
  options.readChunk = row.chunk;
  options.readOnlyWhatIsThere = row.onlyWhatIsThere;
  if (const std::string why = unavailableHere(options); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const ChildResult result = runInFixtures({"random.bin", "0", "2147483647"}, options);
  EXPECT_EQ(result.out, dumpOf(randomBytes(300000)));
  EXPECT_TRUE(result.stdoutStayedNonBlocking);
  expectCleanExit(result);
}

using std::chrono_literals::operator""ms;
const SlowReaderCase slowReaderCases[] = {
    {"PipeReaderStartsLate", StdoutTarget::nonBlockingPipe, 300ms, 0ms, 65536},
    {"PipeReaderTakesLittleAtATime", StdoutTarget::nonBlockingPipe, 0ms, 1ms, 4096},
    {"PipeReaderNeverWaitsInARead", StdoutTarget::nonBlockingPipe, 0ms, 0ms, 65536, true},
    {"SocketReaderStartsLate", StdoutTarget::nonBlockingSocket, 300ms, 0ms, 65536},
    {"SocketReaderTakesLittleAtATime", StdoutTarget::nonBlockingSocket, 0ms, 1ms, 4096},
};
INSTANTIATE_TEST_SUITE_P(Table, CliNonBlockingOutput, testing::ValuesIn(slowReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file size limit below the output is a full disk: the output stops at the
// limit and the run still ends quietly, not by SIGXFSZ.
struct FileSizeLimitCase {
  const char* name;
  std::vector<std::string> args;
  unsigned long limit;
  std::string whole; // the output without the limit
};

class CliFileSizeLimit : public testing::TestWithParam<FileSizeLimitCase> {};

TEST_P(CliFileSizeLimit, OutputStopsAtTheLimit) {
  if (underValgrind()) {
    GTEST_SKIP() << "valgrind writes files of its own at start-up, and the limit kills it";
  }
  const FileSizeLimitCase& row = GetParam();
  ChildOptions options;
  options.stdoutTarget = StdoutTarget::file;
  options.stdoutFile = (Fixtures::dir / (std::string(row.name) + ".out")).string();
  options.limits = {{Limit::fileSize, row.limit}};
  if (const std::string why = unavailableHere(options); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expectCleanExit(runInFixtures(row.args, options));
  std::ifstream written(options.stdoutFile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
            row.whole.substr(0, row.limit));
}

const FileSizeLimitCase fileSizeLimitCases[] = {
    {"DataCutInsideANumber", {"random.bin", "0", "2147483647"}, 1001, dumpOf(randomBytes(300000))},
    {"DataCutAtABufferEdge", {"random.bin", "0", "2147483647"}, 32768, dumpOf(randomBytes(300000))},
    {"NothingMayBeWritten", {"four.bin", "0", "4"}, 0, "0 127 128 255 -1"},
    {"ErrorCodeCut", {"missing", "0", "4"}, 10, openFailed},
    {"LimitExactlyTheOutput", {"four.bin", "0", "4"}, 16, "0 127 128 255 -1"},
    {"LimitAboveTheWholeDump",
     {"random.bin", "0", "2147483647"},
     1UL << 24,
     dumpOf(randomBytes(300000))},
    {"WidestTextsCutAtAFileWriteEdge",
     {"widest.bin", "0", "2147483647"},
     65536,
     dumpOf(widestBytes())},
    {"WidestTextsCutJustPastAFileWriteEdge",
     {"widest.bin", "0", "2147483647"},
     65537,
     dumpOf(widestBytes())},
};
INSTANTIATE_TEST_SUITE_P(Table, CliFileSizeLimit, testing::ValuesIn(fileSizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest stack the system starts the tool with is enough: nothing big
// lives on it.
TEST(CliLimits, SmallStack) {
  ChildOptions options;
  options.limits = {{Limit::stack, 24UL << 10}};
  if (const std::string why = unavailableHere(options); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const ChildResult result = runInFixtures({"random.bin", "0", "2147483647"}, options);
  EXPECT_EQ(result.out, dumpOf(randomBytes(300000)));
  expectCleanExit(result);
}

// With no descriptor left for the file, the open fails like any other: -5.
// A dynamically linked tool never gets there, since its loader needs a
// descriptor of its own to open the C library.
TEST(CliLimits, NoDescriptorLeftForTheFile) {
  ChildOptions options;
  options.limits = {{Limit::openFiles, 3}};
  if (const std::string why = unavailableHere(options); !why.empty()) {
    GTEST_SKIP() << why;
  }
#ifndef MERVANTO_EXECUTABLE_STATIC
  GTEST_SKIP() << "the dynamic loader needs a descriptor to start this dynamically linked tool";
#endif
  const ChildResult result = runInFixtures({"four.bin", "0", "4"}, options);
  EXPECT_EQ(result.out, openFailed);
  expectCleanExit(result);
}

// Whether the system declined to start the tool at all under a limit: the
// exec failed (the harness exits 127) or the dynamic loader gave up before
// the tool's first instruction. A statically linked tool has no loader: the
// kernel finds that its image does not fit only once the old one is gone,
// and kills the process with SIGSEGV, silently. The tool itself always
// exits 0.
bool systemRefusedToStart(const ChildResult& result) {
#ifdef MERVANTO_EXECUTABLE_STATIC
  if (result.signal == SIGSEGV && result.out.empty() && result.err.empty()) {
    return true;
  }
#endif
  return result.exited && result.exitStatus == 127 && result.out.empty();
}

ChildResult runUnderAddressSpace(unsigned long bytes) {
  ChildOptions options;
  options.limits = {{Limit::addressSpace, bytes}};
  return runInFixtures({"four.bin", "0", "4"}, options);
}

// The smallest address space, to the page, that the system starts the tool in.
unsigned long startUpFloor() {
  unsigned long refused = 0;
  unsigned long started = 256UL << 20;
  constexpr unsigned long page = 4096;
  while (started - refused > page) {
    const unsigned long middle = (refused + started) / 2 / page * page;
    (systemRefusedToStart(runUnderAddressSpace(middle)) ? refused : started) = middle;
  }
  return started;
}

// Just above the start-up floor, memory for the file may be missing, but the
// tool still runs its course: the data, or -5, with nothing on standard
// error and no abort.
TEST(CliLimits, AddressSpaceJustAboveTheStartUpFloor) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs terabytes of address space of its own";
#endif
  if (underValgrind()) {
    GTEST_SKIP() << "valgrind needs an address space of its own";
  }
  ChildOptions limited;
  limited.limits = {{Limit::addressSpace, 1}};
  if (const std::string why = unavailableHere(limited); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const unsigned long floor = startUpFloor();
  for (unsigned long above = 0; above <= (1UL << 20); above = above == 0 ? 4096 : above * 2) {
    const ChildResult result = runUnderAddressSpace(floor + above);
    if (systemRefusedToStart(result)) {
      continue; // the floor is not sharp everywhere
    }
    SCOPED_TRACE("address space of " + std::to_string(floor + above) + " bytes");
    EXPECT_TRUE(result.out == "0 127 128 255 -1" || result.out == openFailed) << result.out;
    expectCleanExit(result);
  }
}

} // namespace
