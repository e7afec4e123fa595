#include "cli_fixtures.hpp"

#include "decimal_text.hpp"
#include "test_system.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace cli {

std::string dumpOf(const std::string& bytes) {
  return decimalText(bytes) + "-1";
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
  // In blocks, not a char at a time: outputs of tens of megabytes are read
  // so, which an emulated test program would take seconds for.
  std::ifstream file(path, std::ios::binary);
  std::string bytes;
  std::array<char, 65536> block{};
  while (file.read(block.data(), block.size()) || file.gcount() > 0) {
    bytes.append(block.data(), static_cast<std::size_t>(file.gcount()));
  }
  return bytes;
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

std::string widestBytes() {
  return std::string(3 * 16384 + 1, '\xff');
}

std::string unicodeContent(const std::string& name) {
  return std::string{'\x05', static_cast<char>(name.size())};
}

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

namespace {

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

  void TearDown() override { testsystem::removeTestDirectory(dir); }
};

const auto* const fixtures = testing::AddGlobalTestEnvironment(new Fixtures);

} // namespace

fs::path fixtureDir() {
  return Fixtures::dir;
}

ChildResult runInFixtures(const std::vector<std::string>& args, ChildOptions options) {
  options.workingDirectory = Fixtures::dir.string();
  ChildResult result = runMervanto(args, options);
  EXPECT_FALSE(result.timedOut) << "the run was killed at the harness's limit of "
                                << runTimeLimitSeconds
                                << " s for one run: this machine may be too slow or too busy "
                                   "for it (runTimeLimitSeconds, tests/harness/child_process.hpp)";
  return result;
}

bool canRunWith(const ChildOptions& options) {
  const std::string why = unavailableHere(options);
  if (why.empty()) {
    return true;
  }
  // GTEST_SKIP returns from the function it stands in, which here returns a value.
  [&why] { GTEST_SKIP() << why; }();
  return false;
}

void expectCleanExit(const ChildResult& result) {
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

void expectRun(const std::vector<std::string>& args, const std::string& expected) {
  const ChildResult result = runInFixtures(args);
  EXPECT_EQ(result.out, expected);
  expectCleanExit(result);
}

bool meansSomethingHere(const Scope& scope) {
  return testsystem::thisPlatform == testsystem::Platform::windows ? scope.windows : scope.posix;
}

} // namespace cli
