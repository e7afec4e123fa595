#ifndef MERVANTO_TESTS_CLI_FIXTURES_HPP
#define MERVANTO_TESTS_CLI_FIXTURES_HPP

// What the black-box tests share: the fixture tree the tool runs in, how a
// run is checked, the systems on which a case means something, and the
// table of plain runs that each test file adds rows to.

#include "child_process.hpp"
#include "row_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

inline const std::string wrongCount = "-2: Incorrect number of arguments";
inline const std::string badStart = "-3: readStart argument must be an integer";
inline const std::string badCount = "-4: readCount argument must be an integer";
inline const std::string openFailed = "-5: Could not open file";

// A whole successful run's output: the bytes, then the end of the data.
std::string dumpOf(const std::string& bytes);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The bytes of the file at path; empty when there is none.
std::string readFile(const std::filesystem::path& path);

// The fixtures' contents that the tests compare with.
std::string allByteValues();
std::string randomBytes(std::size_t count); // random.bin holds randomBytes(300000)
// widest.bin: three writes and a byte of "255 ", each write filling the
// largest buffer to its end.
std::string widestBytes();
std::string unicodeContent(const std::string& name);
std::string longPath(); // directories nested past 260 characters, four.bin's bytes at the bottom

// Names beyond ASCII, each a file of its own: beyond Latin-1, beyond the
// Windows ANSI code page (where € is in code page 1252 at a byte of its own),
// and beyond the Basic Multilingual Plane, a surrogate pair in UTF-16.
inline const char* const unicodeNames[] = {"dätä-日本.bin", "šđč.bin", "a€.bin", "emoji-😀.bin"};

bool underValgrind();

// The directory of the fixtures, made once for the whole test program; the
// tool runs in it.
std::filesystem::path fixtureDir();

ChildResult runInFixtures(const std::vector<std::string>& args, ChildOptions options = {});

// Whether the tool can be run with options here; when it cannot, the running
// test is skipped, saying why. A fixture calls it in SetUp, a plain test
// returns on false.
bool canRunWith(const ChildOptions& options);

// Every run ends the same way whatever it wrote: quietly, with status 0.
void expectCleanExit(const ChildResult& result);

void expectRun(const std::vector<std::string>& args, const std::string& expected);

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

bool meansSomethingHere(const Scope& scope);

inline constexpr Scope posixSymlinks =
    posixOnly("wine makes no symbolic links, and Windows only with a privilege");
inline constexpr Scope windowsNames = windowsOnly("POSIX reads every character of a name as it is");
inline constexpr Scope windowsDevices =
    windowsOnly("a Windows device name; on POSIX a missing file");

// A run in the fixtures and its whole expected output.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
  Scope scope = {};
};

class Cli : public testing::TestWithParam<CliCase> {};

} // namespace cli

#endif
