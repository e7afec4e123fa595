// Black-box tests: the built executable, run on small fixtures, checked byte
// for byte on standard output, with standard error empty and exit status 0.

#include "child_process.hpp"
#include "faulty_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string wrongCount = "-2: Incorrect number of arguments";
const std::string badStart = "-3: readStart argument must be an integer";
const std::string badCount = "-4: readCount argument must be an integer";
const std::string openFailed = "-5: Could not open file";

std::string decimalText(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    text += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(byte)));
    text += ' ';
  }
  return text + "-1";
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

std::string randomBytes(std::size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    byte = static_cast<char>(random());
  }
  return bytes;
}

void makeSparseFile(const fs::path& path, std::uintmax_t size) {
  writeFile(path, "");
  fs::resize_file(path, size);
}

void makeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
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
    std::string pattern = (fs::temp_directory_path() / "mervanto-tests-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    writeFile(dir / "four.bin", std::string{'\x00', '\x7f', '\x80', '\xff'});
    writeFile(dir / "empty.bin", "");
    writeFile(dir / "one.bin", "*");
    writeFile(dir / "all.bin", allByteValues());
    writeFile(dir / " four.bin", std::string{'\x01', '\x02'});
    writeFile(dir / "crlf.bin", "a\r\n\x1a\r");
    writeFile(dir / "random.bin", randomBytes(300000));
    writeFile(dir / "unreadable.bin", "x");
    fs::permissions(dir / "unreadable.bin", fs::perms::none);
    fs::create_directory(dir / "dir");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    makeSocket(dir / "socket");
    fs::create_symlink("missing", dir / "dangling");
    fs::create_symlink("loopB", dir / "loopA");
    fs::create_symlink("loopA", dir / "loopB");
    fs::create_symlink("four.bin", dir / "link.bin");
    makeSparseFile(dir / "two-gib.bin", std::uintmax_t{1} << 31);
    makeSparseFile(dir / "four-gib-plus-3.bin", (std::uintmax_t{1} << 32) + 3);
    makeSparseFile(dir / "largest.bin", (std::uintmax_t{1} << 31) - 1);
    makeSparseFile(dir / "one-gib.bin", std::uintmax_t{1} << 30);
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

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

class Cli : public testing::TestWithParam<CliCase> {};

TEST_P(Cli, WritesExactlyTheExpectedText) {
  expectRun(GetParam().args, GetParam().expected);
}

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
    {"SymlinkToFile", {"link.bin", "0", "4"}, "0 127 128 255 -1"},
};
INSTANTIATE_TEST_SUITE_P(Ranges, Cli, testing::ValuesIn(rangeCases), caseName);

// Names that are not a loadable file, and devices that read as empty.
const CliCase fileCases[] = {
    {"Directory", {"dir", "0", "4"}, openFailed},
    {"FifoWithoutWriterDoesNotBlock", {"fifo", "0", "4"}, openFailed},
    {"Socket", {"socket", "0", "4"}, openFailed},
    {"DanglingSymlink", {"dangling", "0", "4"}, openFailed},
    {"SymlinkLoop", {"loopA", "0", "4"}, openFailed},
    {"PathThroughRegularFile", {"four.bin/x", "0", "4"}, openFailed},
    {"NameTooLong", {std::string(5000, 'n'), "0", "4"}, openFailed},
    {"SizeOf2GiB", {"two-gib.bin", "0", "4"}, openFailed},
    {"SizeThatWouldWrapTo3", {"four-gib-plus-3.bin", "0", "4"}, openFailed},
    {"ProcFileWithoutAnEnd", {"/proc/version", "0", "4"}, openFailed},
    {"DevNullIsEmpty", {"/dev/null", "0", "4"}, "-1"},
    {"DevZeroHasNoSize", {"/dev/zero", "0", "4"}, "-1"},
};
INSTANTIATE_TEST_SUITE_P(Files, Cli, testing::ValuesIn(fileCases), caseName);

TEST(CliBytes, EveryValueFrom0To255) {
  expectRun({"all.bin", "0", "256"}, decimalText(allByteValues()));
}

TEST(CliBytes, ManyBuffersOfRandomBytes) {
  expectRun({"random.bin", "1", "2147483647"}, decimalText(randomBytes(300000).substr(1)));
}

TEST(CliFiles, UnreadableFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads files whatever their permissions";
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
  options.limits = {{RLIMIT_AS, 512UL << 20}};
#endif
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
  expectRun({online.string(), "0", "2147483647"}, decimalText(content));
}

struct OutputCase {
  const char* name;
  StdoutTarget target;
};

class CliUnwritableOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(CliUnwritableOutput, EndsQuietlyWithStatus0) {
  ChildOptions options;
  options.stdoutTarget = GetParam().target;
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
  static void SetUpTestSuite() { skipReason = mountFaultyFileSystem(); }

  static void TearDownTestSuite() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      // Should the server have left its mount behind, no later test may trip on it.
      umount2(mountPoint().c_str(), MNT_DETACH);
    }
  }

protected:
  void SetUp() override {
    if (!skipReason.empty()) {
      GTEST_SKIP() << skipReason;
    }
  }

  static fs::path mountPoint() { return Fixtures::dir / "faulty"; }

private:
  static inline pid_t server = -1;
  static inline std::string skipReason;

  // Starts the file system on mountPoint(); the reason it cannot run here, or
  // nothing once its files can be seen.
  static std::string mountFaultyFileSystem() {
#ifndef MERVANTO_FAULTY_FS
    return "built without libfuse3 (Debian: fuse3 and libfuse3-dev)";
#else
    if (!fs::exists("/dev/fuse")) {
      return "no /dev/fuse on this machine";
    }
    fs::create_directory(mountPoint());
    const fs::path log = Fixtures::dir / "faulty-fs.log";
    std::string program = MERVANTO_FAULTY_FS;
    std::string at = mountPoint().string();
    char* argv[] = {program.data(), at.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&server, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      server = -1;
      return "cannot start " + program;
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (fs::exists(mountPoint() / faulty::files[0].name)) {
        return {};
      }
      if (waitpid(server, nullptr, WNOHANG) == server) {
        server = -1;
        std::ifstream reason(log);
        return "cannot mount a FUSE file system here: " +
               std::string{std::istreambuf_iterator<char>(reason), {}};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "the FUSE file system did not appear within 5 s";
#endif
  }
};

TEST_P(CliReadErrors, FailedReadIsOpenFailed) {
  const faulty::File& file = GetParam();
  const std::string expected = file.failAt < 0 ? decimalText(faulty::contentOf(file)) : openFailed;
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
};

class CliNonBlockingOutput : public testing::TestWithParam<SlowReaderCase> {};

TEST_P(CliNonBlockingOutput, EveryByteArrives) {
  const SlowReaderCase& row = GetParam();
  ChildOptions options;
  options.stdoutTarget = row.target;
  options.readDelay = row.delay;
  options.readPause = row.pause;
  options.readChunk = row.chunk;
  const ChildResult result = runInFixtures({"random.bin", "0", "2147483647"}, options);
  EXPECT_EQ(result.out, decimalText(randomBytes(300000)));
  EXPECT_TRUE(result.stdoutStayedNonBlocking);
  expectCleanExit(result);
}

using std::chrono_literals::operator""ms;
const SlowReaderCase slowReaderCases[] = {
    {"PipeReaderStartsLate", StdoutTarget::nonBlockingPipe, 300ms, 0ms, 65536},
    {"PipeReaderTakesLittleAtATime", StdoutTarget::nonBlockingPipe, 0ms, 1ms, 4096},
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
  options.limits = {{RLIMIT_FSIZE, row.limit}};
  expectCleanExit(runInFixtures(row.args, options));
  std::ifstream written(options.stdoutFile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
            row.whole.substr(0, row.limit));
}

const FileSizeLimitCase fileSizeLimitCases[] = {
    {"DataCutInsideANumber",
     {"random.bin", "0", "2147483647"},
     1001,
     decimalText(randomBytes(300000))},
    {"DataCutAtABufferEdge",
     {"random.bin", "0", "2147483647"},
     32768,
     decimalText(randomBytes(300000))},
    {"NothingMayBeWritten", {"four.bin", "0", "4"}, 0, "0 127 128 255 -1"},
    {"ErrorCodeCut", {"missing", "0", "4"}, 10, openFailed},
    {"LimitExactlyTheOutput", {"four.bin", "0", "4"}, 16, "0 127 128 255 -1"},
};
INSTANTIATE_TEST_SUITE_P(Table, CliFileSizeLimit, testing::ValuesIn(fileSizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest stack the system starts the tool with is enough: nothing big
// lives on it.
TEST(CliLimits, SmallStack) {
  ChildOptions options;
  options.limits = {{RLIMIT_STACK, 24UL << 10}};
  const ChildResult result = runInFixtures({"random.bin", "0", "2147483647"}, options);
  EXPECT_EQ(result.out, decimalText(randomBytes(300000)));
  expectCleanExit(result);
}

// Whether the system declined to start the tool at all under a limit: the
// exec failed (the harness exits 127) or the dynamic loader gave up before
// the tool's first instruction. The tool itself always exits 0.
bool systemRefusedToStart(const ChildResult& result) {
  return result.exited && result.exitStatus == 127 && result.out.empty();
}

ChildResult runUnderAddressSpace(unsigned long bytes) {
  ChildOptions options;
  options.limits = {{RLIMIT_AS, bytes}};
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
