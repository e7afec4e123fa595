#ifndef MERVANTO_TESTS_TEST_SYSTEM_HPP
#define MERVANTO_TESTS_TEST_SYSTEM_HPP

// What the black-box tests need of the system besides running the tool, one
// source per platform as for the tool itself.

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsystem {

enum class Platform { posix, windows };
extern const Platform thisPlatform;

// A fresh, empty directory of its own under the system's temporary directory.
std::filesystem::path makeTestDirectory();

// Makes path an empty file of size bytes, which the system need not store.
void makeSparseFile(const std::filesystem::path& path, std::uintmax_t size);

// Dates path's last modification secondsSinceEpoch after 1970-01-01 UTC.
// The system is asked directly: libstdc++'s last_write_time wraps a date past
// 2038 where its time_t is 32-bit.
void setModificationTime(const std::filesystem::path& path, std::int64_t secondsSinceEpoch);

// Makes in dir what only POSIX systems give the tests: the FIFO "fifo", the
// socket "socket", and the symbolic links "dangling" (to nothing), "loopA"
// and "loopB" (to each other) and "link.bin" (to four.bin). Nothing elsewhere.
void makePosixSpecialFiles(const std::filesystem::path& dir);

// Why a file without read permission can still be read here; empty when
// permissions apply.
std::string whyPermissionsDoNotApply();

// Starts the file system whose files fail reads (faulty_files.hpp) on
// mountPoint: why it cannot run here, or empty once its files can be seen.
std::string mountFaultyFileSystem(const std::filesystem::path& mountPoint);
void unmountFaultyFileSystem(const std::filesystem::path& mountPoint);

// How another process holds a file open while the tool reads it.
enum class Hold {
  writing,                   // for writing, sharing every access
  writingSharingOnlyReading, // for writing, letting others only read
  deletion,                  // with the access a rename or a delete takes, sharing every access
  exclusively,               // for reading, sharing no access
};

// Holds path open as hold says for as long as it lives. POSIX opens share
// everything, so there only Hold::writing means anything.
class HeldFile {
public:
  HeldFile(const std::filesystem::path& path, Hold hold);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile(HeldFile&&) = delete;
  HeldFile& operator=(HeldFile&&) = delete;

private:
  std::intptr_t handle;
};

// A pipe whose writing end is held open and never written, for as long as it
// lives: a FIFO in dir, or a named pipe whose server never writes.
class SilentPipe {
public:
  explicit SilentPipe(const std::filesystem::path& dir);
  ~SilentPipe();
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;
  SilentPipe(SilentPipe&&) = delete;
  SilentPipe& operator=(SilentPipe&&) = delete;

  // The name the tool is given, in UTF-8.
  const std::string& name() const { return pipeName; }

private:
  std::string pipeName;
  std::intptr_t handle;
};

} // namespace testsystem

#endif
