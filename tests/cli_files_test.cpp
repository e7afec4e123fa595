// Black-box tests of what loads and what is refused: names, devices, pipes,
// files held by other processes, permissions, short and failed reads. These
// depend on the system, and skip where a case means nothing.

#include "harness/cli_fixtures.hpp"
#include "harness/faulty_files.hpp"
#include "harness/test_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>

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
    {"DevNullIsEmpty", {"/dev/null", "0", "4"}, "-1", posixOnly("/dev is POSIX's")},
    {"DevZeroHasNoSize", {"/dev/zero", "0", "4"}, "-1", posixOnly("/dev is POSIX's")},
    {"NulIsEmpty", {"NUL", "0", "4"}, "-1", windowsDevices},
    {"NulInAnyDirectoryIsEmpty", {"dir\\nul", "0", "4"}, "-1", windowsDevices},
};
INSTANTIATE_TEST_SUITE_P(Files, Cli, testing::ValuesIn(fileCases), rowName);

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
INSTANTIATE_TEST_SUITE_P(Unicode, Cli, testing::ValuesIn(unicodeCases), rowName);

// How Windows reads a name before it opens it. On POSIX, every one of these
// names another file, which does not exist.
const CliCase windowsNameCases[] = {
    {"TrailingDotsAndSpacesDropped", {"four.bin. . ", "0", "4"}, "0 127 128 255 -1", windowsNames},
    {"BackslashSeparates", {"dir\\..\\four.bin", "0", "4"}, "0 127 128 255 -1", windowsNames},
    {"CaseIgnored", {"FOUR.BIN", "0", "4"}, "0 127 128 255 -1", windowsNames},
};
INSTANTIATE_TEST_SUITE_P(WindowsNames, Cli, testing::ValuesIn(windowsNameCases), rowName);

// A name in the \\?\ form reaches the file system as it is given: a dot or
// a space at its end stays, and it names another file than without it.
struct VerbatimCase {
  const char* name;
  const char* file; // beside "verbatim", which holds 1
  std::string content;
};

class CliVerbatimNames : public testing::TestWithParam<VerbatimCase> {};

TEST_P(CliVerbatimNames, OpenTheFileAsNamed) {
  if (!meansSomethingHere(windowsNames)) {
    GTEST_SKIP() << windowsNames.elsewhere;
  }
  const std::string verbatim = "\\\\?\\" + fixtureDir().string() + "\\";
  writeFile(verbatim + "verbatim", "\x01");
  writeFile(verbatim + GetParam().file, GetParam().content);
  expectRun({verbatim + GetParam().file, "0", "4"}, dumpOf(GetParam().content));
  expectRun({GetParam().file, "0", "4"}, "1 -1");
}

const VerbatimCase verbatimCases[] = {
    {"TrailingDotKept", "verbatim.", "\x02"},
    {"TrailingSpaceKept", "verbatim ", "\x03\x03"},
};
INSTANTIATE_TEST_SUITE_P(Table, CliVerbatimNames, testing::ValuesIn(verbatimCases), rowName);

TEST(CliNames, PathLongerThanMaxPath) {
  ASSERT_GT(longPath().size(), 260U);
  expectRun({longPath(), "0", "4"}, "0 127 128 255 -1");
}

// A drive path on Windows, with either separator; a path from / on POSIX.
TEST(CliNames, AbsolutePath) {
  expectRun({(fixtureDir() / "four.bin").string(), "1", "2"}, "127 128 -1");
  expectRun({(fixtureDir() / "four.bin").generic_string(), "1", "2"}, "127 128 -1");
}

// A name on a network share, \\server\share\..., loads through the share,
// with either separator and past 260 characters. The share is the one by
// which Windows serves the fixtures' drive to its administrators,
// \\localhost\C$ for C:, which the tests' wine prefix serves too.
struct ShareCase {
  const char* name;
  char separator;
  std::string file; // in the fixtures
};

class CliShareNames : public testing::TestWithParam<ShareCase> {};

TEST_P(CliShareNames, LoadThroughTheShare) {
  if (!meansSomethingHere(windowsNames)) {
    GTEST_SKIP() << windowsNames.elsewhere;
  }
  const std::string dir = fixtureDir().string();
  if (dir.size() < 3 || dir.compare(1, 2, ":\\") != 0) {
    GTEST_SKIP() << "the fixtures are in " << dir << ", on no drive that a share serves";
  }
  const std::string share = "\\\\localhost\\" + dir.substr(0, 1) + "$";
  std::error_code error;
  if (!fs::is_directory(share + dir.substr(2), error)) {
    GTEST_SKIP() << "no share " << share << " serves drive " << dir.substr(0, 2)
                 << " here (wine serves it from dosdevices/unc/localhost in its prefix)";
  }
  std::string name = share + dir.substr(2) + "\\" + GetParam().file;
  std::replace(name.begin(), name.end(), '\\', GetParam().separator);
  std::replace(name.begin(), name.end(), '/', GetParam().separator);
  expectRun({name, "1", "2"}, "127 128 -1");
}

const ShareCase shareCases[] = {
    {"Backslashes", '\\', "four.bin"},
    {"ForwardSlashes", '/', "four.bin"},
    {"LongerThanMaxPath", '\\', longPath()},
};
INSTANTIATE_TEST_SUITE_P(Table, CliShareNames, testing::ValuesIn(shareCases), rowName);

// A block device loads its bytes, up to its end position, and a range of
// them: the end is asked for and the device read from its start.
TEST(CliFiles, BlockDeviceLoadsItsBytes) {
  const std::string bytes = randomBytes(65536);
  writeFile(fixtureDir() / "block-device.img", bytes);
  const testsystem::LoopDevice device(fixtureDir() / "block-device.img");
  if (device.name().empty()) {
    GTEST_SKIP() << device.whyNot();
  }
  expectRun({device.name(), "0", "2147483647"}, dumpOf(bytes));
  expectRun({device.name(), "65000", "10"}, dumpOf(bytes.substr(65000, 10)));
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
                         [](const auto& row) {
                           std::string name = row.param;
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
INSTANTIATE_TEST_SUITE_P(Table, CliHeldFile, testing::ValuesIn(heldCases), rowName);

// A file last modified after 2038-01-19, which a 32-bit time_t cannot hold,
// loads like any other: its dates are nothing to the loader.
TEST(CliFiles, ModifiedAfter2038) {
  constexpr std::int64_t start2040 = 2208988800; // 2040-01-01 00:00:00 UTC
  const fs::path file = fixtureDir() / "dated-2040.bin";
  writeFile(file, "2040");
  testsystem::setModificationTime(file, start2040);
  expectRun({"dated-2040.bin", "0", "4"}, "50 48 52 48 -1");
}

// A file under another process's write lease: the open waits, as every
// reader's does, until the holder has let go, and the tool then loads what
// the holder left in it.
TEST(CliFiles, LeasedFileIsWaitedFor) {
  writeFile(fixtureDir() / "leased.bin", "held");
  const testsystem::LeasedFile lease(fixtureDir() / "leased.bin", "done");
  if (!lease.whyNot().empty()) {
    GTEST_SKIP() << lease.whyNot();
  }
  expectRun({"leased.bin", "0", "4"}, "100 111 110 101 -1");
}

// Files that change while the tool reads them, on a file system in memory,
// where a read is quickest and so meets a change the most tightly: tmpfs,
// whose times are fine wherever they are looked at, and ramfs, whose times
// step by the kernel's tick. In each run the change comes at a random
// moment after the tool has opened the file, most often while it reads, for
// a few seconds of runs, or a writer changes it all the time. The bytes all
// have three digits, so that a dump's length tells how much was loaded.
enum class MemoryFileSystem { tmpfs, ramfs };

// Whether two writes a moment apart, with a look at the file between them,
// can leave one modification time: true where times step by the kernel's
// tick (ramfs; every file system on Linux before 6.13), false where a time
// that was looked at is followed by a finer one.
bool timesStepByTheTick(const fs::path& dir) {
  const fs::path probe = dir / "tick-probe.bin";
  std::ofstream out(probe, std::ios::binary);
  bool stepped = false;
  for (int write = 0; write < 20 && !stepped; ++write) {
    out.put('x').flush();
    const fs::file_time_type first = fs::last_write_time(probe);
    out.put('x').flush();
    stepped = fs::last_write_time(probe) == first;
  }
  out.close();
  fs::remove(probe);
  return stepped;
}

class CliChangingFile : public testing::TestWithParam<MemoryFileSystem> {
protected:
  void SetUp() override {
    std::string whyNot = "no file system in memory here (tmpfs at /dev/shm)";
    dir = GetParam() == MemoryFileSystem::tmpfs ? testsystem::makeMemoryDirectory()
                                                : testsystem::makeRamfsDirectory(whyNot);
    if (dir.empty()) {
      GTEST_SKIP() << whyNot;
    }
  }

  void TearDown() override { testsystem::removeTestDirectory(dir); }

  // Count random bytes from 100 to 199, whose texts are all four chars long.
  // Each step of a xorshift generator gives eight, each scaled into the
  // range by a multiply, so that an emulated test program makes megabytes of
  // them in a fraction of a second.
  static std::string threeDigitBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::uint64_t state = 11;
    for (std::size_t at = 0; at < count; ++at) {
      if (at % 8 == 0) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
      }
      const std::uint64_t random = (state >> (8 * (at % 8))) & 0xff;
      bytes[at] = static_cast<char>(100 + random * 100 / 256);
    }
    return bytes;
  }

  // Whether output is the dump of the first count bytes of the file whose
  // whole dump is text.
  static bool isDumpOfFirst(std::size_t count, const std::string& output, const std::string& text) {
    return output.size() == 4 * count + 2 &&
           output.compare(0, 4 * count, text, 0, 4 * count) == 0 &&
           output.compare(4 * count, 2, "-1") == 0;
  }

  static std::size_t bytesLoaded(const std::string& output) { return (output.size() - 2) / 4; }

  // The tool's output for file, with change made at a random moment of up
  // to 4 ms after the tool opened it (a read of 16 MiB takes a few).
  std::string runWhile(const fs::path& file, const std::function<void()>& change) {
    ChildOptions options;
    options.stdoutTarget = StdoutTarget::file;
    options.stdoutFile = (dir / "out.txt").string();
    const std::chrono::microseconds delay(std::uniform_int_distribution<int>(0, 4000)(random));
    const testsystem::OpenWatch watch(file);
    std::thread changer([&] {
      watch.waitForAnOpen(10000);
      std::this_thread::sleep_for(delay);
      change();
    });
    const ChildResult result = runInFixtures({file.string(), "0", "2147483647"}, options);
    changer.join();
    expectCleanExit(result);
    std::string output = readFile(options.stdoutFile);
    // Gone now, so that the next run's output does not start by freeing it.
    fs::remove(options.stdoutFile);
    return output;
  }

  // Whether there is time for another run: the first minimumRuns always,
  // then as many as 2 s from the first one allow, 300 at most.
  // The time counts from the first run, not from the test's start, whose
  // files and texts of megabytes take seconds in an emulated test program:
  // no test may end with no run at all.
  bool anotherRun() {
    const auto now = std::chrono::steady_clock::now();
    if (runs == 0) {
      firstRun = now;
    }
    ++runs;
    return runs <= minimumRuns || (runs <= 300 && now < firstRun + std::chrono::seconds(2));
  }

  fs::path dir;
  int runs = 0;

private:
  static constexpr int minimumRuns = 3;
  std::mt19937 random{5};
  std::chrono::steady_clock::time_point firstRun;
};

// Cut short once: the whole file as it was before the cut, or as it was
// after; never a length it did not have, and never -5, since a cut under one
// load leaves the next a file that stays.
TEST_P(CliChangingFile, CutShortGivesOneWholeVersion) {
  const std::string before = threeDigitBytes(std::size_t{16} << 20);
  constexpr std::size_t after = 1000;
  const std::string text = dumpOf(before);
  const fs::path file = dir / "cut.bin";
  while (anotherRun()) {
    writeFile(file, before);
    const std::string output = runWhile(file, [&] { fs::resize_file(file, after); });
    if (!isDumpOfFirst(before.size(), output, text) && !isDumpOfFirst(after, output, text)) {
      FAIL() << "run " << runs << " loaded " << bytesLoaded(output) << " bytes of a file of "
             << before.size() << " cut to " << after;
    }
  }
}

// Appended to: a prefix that the file had, at least as long as it was
// before, and never -5.
TEST_P(CliChangingFile, AppendedGivesAPrefixItHad) {
  const std::string whole = threeDigitBytes(std::size_t{5} << 20);
  const std::size_t before = std::size_t{4} << 20;
  const std::string text = dumpOf(whole);
  const fs::path file = dir / "appended.bin";
  const auto append = [&] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    for (std::size_t at = before; at < whole.size(); at += 65536) {
      out.write(whole.data() + at, 65536).flush();
    }
  };
  while (anotherRun()) {
    writeFile(file, whole.substr(0, before));
    const std::string output = runWhile(file, append);
    const std::size_t loaded = bytesLoaded(output);
    if (output == openFailed || loaded < before || loaded > whole.size() ||
        !isDumpOfFirst(loaded, output, text)) {
      FAIL() << "run " << runs << " gave " << output.substr(0, 40) << "... of " << output.size()
             << " characters";
    }
  }
}

// Cut and grown back again and again while it is read, by a writer that
// keeps it at one of two sizes: a size alone cannot tell that from an append.
// Each run gives one of the two lengths (of whatever bytes of the versions it
// read), or -5 when it changed under every load; never a length between.
TEST_P(CliChangingFile, CutAndRegrownGivesALengthItHad) {
  const std::string whole = threeDigitBytes(std::size_t{1} << 20);
  constexpr std::size_t cut = 300'000;
  const fs::path file = dir / "regrown.bin";
  writeFile(file, whole);
  testsystem::LoopBeside writer([&] {
    fs::resize_file(file, cut);
    fs::resize_file(file, whole.size());
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  });
  std::string wrong;
  while (wrong.empty() && anotherRun()) {
    const ChildResult result = runInFixtures({file.string(), "0", "2147483647"});
    const auto numbers =
        static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), ' '));
    if (result.out != openFailed && numbers != cut && numbers != whole.size()) {
      wrong = "run " + std::to_string(runs) + " gave " + std::to_string(numbers) + " numbers";
    }
  }
  EXPECT_TRUE(writer.stop()) << "the writer stopped by itself";
  EXPECT_EQ(wrong, "");
}

// Rewritten in place at the same size, 64 KiB at a time: the whole file as
// it was before, or after, or -5; never bytes of both. The size says
// nothing of it; the modification time does, where it is fine enough.
//
// A write sets the time before it copies its bytes, so one stalled half-way
// (its thread preempted on a busy machine) shows half done to a load that
// begins after the time was set and ends before the write does: no time
// tells that, to this tool or to any reader. A run in which a write took
// longer than the shortest load (of 16 MiB, well above stalledWrite; a write
// takes about 15 us) tells nothing of the tool, and is not judged.
TEST_P(CliChangingFile, RewrittenInPlaceGivesOneWholeVersion) {
  if (timesStepByTheTick(dir)) {
    GTEST_SKIP() << "the modification times here step by the kernel's tick (ramfs, or Linux "
                    "before 6.13): a rewrite within one does not show";
  }
  constexpr std::size_t size = std::size_t{16} << 20;
  constexpr std::chrono::microseconds stalledWrite(500);
  const std::string before(size, '\x6f');
  const std::string after(size, '\x7a');
  const std::string beforeText = dumpOf(before);
  const std::string afterText = dumpOf(after);
  const fs::path file = dir / "rewritten.bin";
  std::chrono::steady_clock::duration longestWrite{};
  const auto rewrite = [&] {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    for (std::size_t at = 0; at < size; at += 65536) {
      const auto writeStarted = std::chrono::steady_clock::now();
      out.write(after.data() + at, 65536).flush();
      longestWrite = std::max(longestWrite, std::chrono::steady_clock::now() - writeStarted);
    }
  };
  int judged = 0;
  while (anotherRun()) {
    writeFile(file, before);
    longestWrite = {};
    const std::string output = runWhile(file, rewrite);
    if (longestWrite >= stalledWrite) {
      continue;
    }
    ++judged;
    if (output != beforeText && output != afterText && output != openFailed) {
      FAIL() << "run " << runs << " gave " << output.substr(0, 40) << "... of " << output.size()
             << " characters, bytes of both versions";
    }
  }
  if (judged == 0) {
    GTEST_SKIP() << "a write stalled for " << stalledWrite.count() << " us or more in every run";
  }
}

// Changed in nothing but its attributes while it is read, again and again:
// its permissions, its times set to a fixed moment, a second name given and
// taken away. Not a byte changes, and not one costs a load: always the
// whole file.
TEST_P(CliChangingFile, ChangedOnlyInItsAttributesLoadsWhole) {
  const std::string bytes = threeDigitBytes(std::size_t{16} << 20);
  const std::string text = dumpOf(bytes);
  const fs::path file = dir / "attributes.bin";
  const fs::path link = dir / "second-name.bin";
  writeFile(file, bytes);
  testsystem::LoopBeside changer([&] {
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    testsystem::setModificationTime(file, 1'600'000'000);
    fs::create_hard_link(file, link, ignored);
    fs::remove(link, ignored);
  });
  std::string wrong;
  while (wrong.empty() && anotherRun()) {
    const ChildResult result = runInFixtures({file.string(), "0", "2147483647"});
    if (result.out != text) {
      wrong = "run " + std::to_string(runs) + " gave " + result.out.substr(0, 40) + "... of " +
              std::to_string(result.out.size()) + " characters";
    }
  }
  EXPECT_TRUE(changer.stop()) << "the changer stopped by itself";
  EXPECT_EQ(wrong, "");
}

INSTANTIATE_TEST_SUITE_P(MemoryFileSystems, CliChangingFile,
                         testing::Values(MemoryFileSystem::tmpfs, MemoryFileSystem::ramfs),
                         [](const auto& row) {
                           return row.param == MemoryFileSystem::tmpfs ? "Tmpfs" : "Ramfs";
                         });

// Where /proc is no proc file system, the open past a lease has no way to
// reach the very file the name led to: a leased file is -5 at once, and
// nothing that stands at /proc/self/fd/N (here a FIFO without a writer,
// whose open would wait for ever) is opened instead.
TEST(CliFiles, LeasedFileWhereProcIsNoProcFileSystem) {
  if (!launcherWords().empty()) {
    GTEST_SKIP() << "the program run in front of the tool (an emulator, valgrind) reads /proc "
                    "itself";
  }
  writeFile(fixtureDir() / "leased-no-proc.bin", "held");
  const testsystem::LeasedFile lease(fixtureDir() / "leased-no-proc.bin", "done");
  if (!lease.whyNot().empty()) {
    GTEST_SKIP() << lease.whyNot();
  }
  std::string output;
  const std::string whyNot = testsystem::runWithoutProcfs(
      [] {
        return runInFixtures({"leased-no-proc.bin", "0", "4"}).out;
      },
      output);
  if (!whyNot.empty()) {
    GTEST_SKIP() << whyNot;
  }
  EXPECT_EQ(output, openFailed);
}

TEST(CliFiles, UnreadableFile) {
  if (const std::string why = testsystem::whyPermissionsDoNotApply(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expectRun({"unreadable.bin", "0", "4"}, openFailed);
}

// Pseudo files, whose size says nothing of their content, load as a plain
// read to the end of file gives them: /proc/sys says 0 and gives its value
// to one read only, /proc/version cannot even be positioned at its end,
// sysfs says 4096 of a few bytes, and under wine Z: shows Linux's /proc with
// a size of 0.
struct PseudoFileCase {
  const char* name;
  const char* path;
  Scope scope;
};

class CliPseudoFiles : public testing::TestWithParam<PseudoFileCase> {};

TEST_P(CliPseudoFiles, LoadAsAPlainReadGivesThem) {
  if (!meansSomethingHere(GetParam().scope)) {
    GTEST_SKIP() << GetParam().scope.elsewhere;
  }
  std::ifstream file(GetParam().path, std::ios::binary);
  if (!file) {
    GTEST_SKIP() << GetParam().path << " is absent";
  }
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  ASSERT_FALSE(content.empty());
  expectRun({GetParam().path, "0", "2147483647"}, dumpOf(content));
}

constexpr Scope linuxFiles = posixOnly("/proc and /sys are Linux's");
const PseudoFileCase pseudoFileCases[] = {
    {"ProcSysNumber", "/proc/sys/kernel/pid_max", linuxFiles},
    {"ProcSysText", "/proc/sys/kernel/ostype", linuxFiles},
    {"ProcSysBootId", "/proc/sys/kernel/random/boot_id", linuxFiles},
    {"ProcWithoutAnEnd", "/proc/version", linuxFiles},
    {"SysfsSays4096", "/sys/devices/system/cpu/online", linuxFiles},
    {"CgroupControlFile", "/sys/fs/cgroup/cgroup.controllers", linuxFiles},
    {"WineProcFile", "Z:\\proc\\version", windowsOnly("Z: is how wine shows Linux's root")},
};
INSTANTIATE_TEST_SUITE_P(Table, CliPseudoFiles, testing::ValuesIn(pseudoFileCases), rowName);

// Files of a FUSE file system of the test tree (tests/harness/faulty_files.hpp)
// whose opens or reads fail, whose sizes say more or less than they hold,
// that are live, or that change under a run's loads. A read that fails, and
// fails again when tried again, is a file that could not be loaded: -5, and
// nothing of it written; whatever the size says, the content is what the
// reads give up to the end of file; a file that changes under a load loads
// as a version it had, found by a new load, and one that changes under
// each of three loads does not load.
class FuseFileSystem : public testing::Test {
public:
  static void SetUpTestSuite() {
    skipReason = testsystem::mountFaultyFileSystem(mountPoint(false), false);
    if (skipReason.empty()) {
      skipReason = testsystem::mountFaultyFileSystem(mountPoint(true), true);
    }
  }

  static void TearDownTestSuite() {
    testsystem::unmountFaultyFileSystem(mountPoint(true));
    testsystem::unmountFaultyFileSystem(mountPoint(false));
  }

protected:
  void SetUp() override {
    if (!skipReason.empty()) {
      GTEST_SKIP() << skipReason;
    }
  }

  static std::string pathOf(const char* name, bool cached = false) {
    return (mountPoint(cached) / name).string();
  }

  // A fault that stays ends the run: a call that fails time after time is
  // given up, not tried for ever. Idle, such a run takes about 0.1 s; the
  // bound leaves room for a slow, busy or sanitized build, and a tool that
  // tried for ever would run into the harness's limit instead.
  static void expectQuickEnd(const ChildResult& result) {
    EXPECT_LT(result.wallTime, std::chrono::seconds(10))
        << "a run this slow may only be a slow or busy machine";
  }

private:
  static fs::path mountPoint(bool cached) {
    return fixtureDir() / (cached ? "faulty-cached" : "faulty");
  }

  static inline std::string skipReason;
};

class CliFuseFiles : public FuseFileSystem, public testing::WithParamInterface<faulty::File> {};

TEST_P(CliFuseFiles, LoadWhatTheirReadsGiveOrNothing) {
  const faulty::File& file = GetParam();
  const std::string expected = faulty::loads(file) ? dumpOf(faulty::contentOf(file)) : openFailed;
  const ChildResult result = runInFixtures({pathOf(file.name, file.cached), "0", "2147483647"});
  EXPECT_TRUE(result.out == expected)
      << "gave " << result.out.substr(0, 40) << "... of " << result.out.size()
      << " characters, not the " << expected.size() << " of " << expected.substr(0, 40) << "...";
  expectCleanExit(result);
  expectQuickEnd(result);
}

INSTANTIATE_TEST_SUITE_P(Table, CliFuseFiles, testing::ValuesIn(faulty::files),
                         [](const auto& row) { return std::string(row.param.label); });

// A file that grows each time a read meets its end, under every load: a
// prefix that it had, longer than it was at the start, once the loads are
// spent, and no endless reading on.
using CliFuseGrowingFile = FuseFileSystem;

TEST_F(CliFuseGrowingFile, GivesAPrefixItHad) {
  const ChildResult result = runInFixtures({pathOf(faulty::growing.name), "0", "2147483647"});
  const auto loaded =
      static_cast<std::int64_t>(std::count(result.out.begin(), result.out.end(), ' '));
  const std::int64_t grown = loaded - faulty::growing.size;
  EXPECT_TRUE(grown > 0 && grown % faulty::growsAtEndBytes == 0)
      << "gave " << result.out.substr(0, 40) << "... of " << loaded << " numbers";
  faulty::File prefix = faulty::growing;
  prefix.size = loaded;
  EXPECT_TRUE(result.out == dumpOf(faulty::contentOf(prefix))) << "not the file's bytes";
  expectCleanExit(result);
  expectQuickEnd(result);
}

// One that then says more than its reads give: no read ends at a size it
// said, and under every load it changes.
TEST_F(CliFuseGrowingFile, PastItsReadsDoesNotLoad) {
  const ChildResult result =
      runInFixtures({pathOf(faulty::growingPastItsReads.name), "0", "2147483647"});
  EXPECT_EQ(result.out, openFailed);
  expectCleanExit(result);
  expectQuickEnd(result);
}

// Standard output on a file of it whose writes fail with EINTR, or with
// EAGAIN however ready poll says it is, some or all of them: the output
// takes the whole text while the failures in a row stay below the bound;
// past it, or at any other failure, the output is gone at that write, nothing
// more is written to it, not even -1, and the tool stops quietly, as for any
// output lost.
class CliFuseOutputs : public FuseFileSystem, public testing::WithParamInterface<faulty::Output> {};

TEST_P(CliFuseOutputs, TakeTheTextOrEndTheRunQuietly) {
  ChildOptions options;
  options.stdoutTarget = StdoutTarget::file;
  options.stdoutFile = pathOf(GetParam().name);
  // One write's worth of the tool's text, 16,384 bytes: a row's failures
  // all fall under one write, and under valgrind too the run stays short.
  constexpr std::size_t count = 16384;
  const ChildResult result = runInFixtures({"random.bin", "0", std::to_string(count)}, options);
  const std::string text = readFile(options.stdoutFile);
  const std::string bytes = randomBytes(300000);
  const std::string whole = dumpOf(bytes.substr(0, count));
  if (GetParam().takesAll) {
    EXPECT_TRUE(text == whole) << "took " << text.size() << " of " << whole.size() << " characters";
  } else {
    EXPECT_EQ(text.size(), 0U) << "wrote on after a failed write";
  }
  expectCleanExit(result);
  expectQuickEnd(result);
}

INSTANTIATE_TEST_SUITE_P(Table, CliFuseOutputs, testing::ValuesIn(faulty::outputs),
                         [](const auto& row) { return std::string(row.param.label); });

// Under wine, the same file system as the host serves it, through Z:: a
// read that fails makes ReadFile fail, which is -5, never a shorter file,
// and a file that changes under the read at the same size, or larger, is
// read again. wine calls the host's every file system NTFS, whose sizes
// describe the content: the files whose sizes lie are left out, and so is
// the new version that is larger, which there is an append.
class CliWineFuseFiles : public testing::TestWithParam<const char*> {};

TEST_P(CliWineFuseFiles, LoadWhatTheirReadsGiveOrNothing) {
  std::string whyNot;
  const std::string dir = testsystem::faultyFilesOfTheHost(whyNot);
  if (dir.empty()) {
    GTEST_SKIP() << whyNot;
  }
  const auto* const file =
      std::find_if(std::begin(faulty::files), std::end(faulty::files),
                   [](const faulty::File& row) { return std::string(row.label) == GetParam(); });
  ASSERT_NE(file, std::end(faulty::files));
  const std::string expected = faulty::loads(*file) ? dumpOf(faulty::contentOf(*file)) : openFailed;
  const ChildResult result = runInFixtures({dir + file->name, "0", "2147483647"});
  EXPECT_TRUE(result.out == expected)
      << "gave " << result.out.substr(0, 40) << "... of " << result.out.size()
      << " characters, not the " << expected.size() << " of " << expected.substr(0, 40) << "...";
  expectCleanExit(result);
}

INSTANTIATE_TEST_SUITE_P(Table, CliWineFuseFiles,
                         testing::Values("NoFaultReadsWhole", "EioAtFirstByte", "EioInTheMiddle",
                                         "EioAtLastByte", "EioUnderItsFirstLoadOnly",
                                         "NewVersionOfTheSameSizeUnderItsFirstLoad",
                                         "NewVersionUnderEveryLoad",
                                         "CutAndRegrownUnderItsFirstLoad"),
                         [](const auto& row) { return std::string(row.param); });

// A file that says it is empty and holds more than 2^31 - 1 bytes, as a
// pseudo file may: -5 once the largest image is full, and the tool holds no
// more memory for it than for the largest file that loads.
using CliFuseLimits = FuseFileSystem;

TEST_F(CliFuseLimits, EndlessFileHoldsNoMoreThanTheLargestImage) {
  if (underValgrind()) {
    GTEST_SKIP() << "2 GiB images are too slow to fill under valgrind";
  }
  const ChildResult largest = runInFixtures({"largest.bin", "0", "4"});
  EXPECT_EQ(largest.out, "0 0 0 0 -1");
  const ChildResult endless = runInFixtures({pathOf(faulty::endless.name), "0", "4"});
  EXPECT_EQ(endless.out, openFailed);
  expectCleanExit(endless);
  EXPECT_LT(endless.peakMemory, largest.peakMemory + (std::uint64_t{64} << 20));
}

} // namespace
