// Black-box tests of what loads and what is refused: names, devices, pipes,
// files held by other processes, permissions, short and failed reads. These
// depend on the system, and skip where a case means nothing.

#include "harness/cli_fixtures.hpp"
#include "harness/faulty_files.hpp"
#include "harness/test_system.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace cli;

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
  expectRun({(fixtureDir() / "four.bin").string(), "1", "2"}, "127 128 -1");
  expectRun({(fixtureDir() / "four.bin").generic_string(), "1", "2"}, "127 128 -1");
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
  const testsystem::SilentPipe pipe(fixtureDir());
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
  const testsystem::HeldFile held(fixtureDir() / "held.bin", GetParam().hold);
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

// A file last modified after 2038-01-19, which a 32-bit time_t cannot hold,
// loads like any other: its dates are nothing to the loader.
TEST(CliFiles, ModifiedAfter2038) {
  constexpr std::int64_t start2040 = 2208988800; // 2040-01-01 00:00:00 UTC
  const fs::path file = fixtureDir() / "dated-2040.bin";
  writeFile(file, "2040");
  testsystem::setModificationTime(file, start2040);
  expectRun({"dated-2040.bin", "0", "4"}, "50 48 52 48 -1");
}

TEST(CliFiles, UnreadableFile) {
  if (const std::string why = testsystem::whyPermissionsDoNotApply(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expectRun({"unreadable.bin", "0", "4"}, openFailed);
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

  static fs::path mountPoint() { return fixtureDir() / "faulty"; }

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

} // namespace
