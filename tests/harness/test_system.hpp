#ifndef MERVANTO_TESTS_TEST_SYSTEM_HPP
#define MERVANTO_TESTS_TEST_SYSTEM_HPP

// What the black-box tests need of the system besides running the tool.
// One source per platform gives it, as for the tool itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace testsystem {

enum class Platform { posix, windows };
extern const Platform thisPlatform;

// A fresh, empty directory of its own under the system's temporary directory.
std::filesystem::path makeTestDirectory();

// Removes dir, everything in it and a file system mounted on it.
// Names longer than Windows' MAX_PATH are removed too; what cannot be
// removed stays. An empty dir names nothing.
void removeTestDirectory(const std::filesystem::path& dir);

// A fresh, empty directory of its own on a file system in memory (tmpfs); empty if none.
// There a read is fastest and so meets a change to the file the most
// tightly.
std::filesystem::path makeMemoryDirectory();

// A fresh, empty directory of its own on a ramfs mounted for it, or empty, with why in whyNot.
// It is empty when none can be mounted here. A ramfs's times are as coarse
// as the kernel's tick. Removed, and unmounted, by removeTestDirectory.
std::filesystem::path makeRamfsDirectory(std::string& whyNot);

// Watches path for opens by any process while it lives.
class OpenWatch {
public:
  explicit OpenWatch(const std::filesystem::path& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  OpenWatch(OpenWatch&&) = delete;
  OpenWatch& operator=(OpenWatch&&) = delete;

  // Waits until path is opened, for timeoutMilliseconds at most; false when
  // it was not.
  bool waitForAnOpen(int timeoutMilliseconds) const;

private:
  // Windows reports no opens, so its watch holds nothing.
  [[maybe_unused]] std::intptr_t handle;
};

// Runs step again and again, beside the test, until stopped or destroyed.
// On POSIX it runs in a process of its own, so that no other thread of the
// test is in a call that names a path when the test forks the tool:
// qemu-user's fork leaves the child waiting for ever on the lock of the paths
// it translates, which that thread held. So step sees the test's memory as it
// was at the start, and changes none of it.
class LoopBeside {
public:
  explicit LoopBeside(const std::function<void()>& step);
  ~LoopBeside();
  LoopBeside(const LoopBeside&) = delete;
  LoopBeside& operator=(const LoopBeside&) = delete;
  LoopBeside(LoopBeside&&) = delete;
  LoopBeside& operator=(LoopBeside&&) = delete;

  // Stops the loop; false when it had ended already, a step having thrown.
  bool stop();

private:
  struct Runner;
  std::unique_ptr<Runner> runner;
};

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

// Starts the file system whose files fail reads (faulty_files.hpp) on mountPoint.
// Returns why it cannot run here, or empty once its files can be seen. Where
// cachedAttributes says so, it is the one whose attributes the kernel
// caches.
std::string mountFaultyFileSystem(const std::filesystem::path& mountPoint, bool cachedAttributes);
void unmountFaultyFileSystem(const std::filesystem::path& mountPoint);

// Where a Windows build under wine finds that file system, through Z:; empty where it is not.
// The host runs it for the whole test run. The path ends with a separator;
// where it is not there, whyNot says why.
std::string faultyFilesOfTheHost(std::string& whyNot);

// A loop device over the file at image, for as long as this lives.
// It is a block device that holds the file's bytes.
class LoopDevice {
public:
  explicit LoopDevice(const std::filesystem::path& image);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  LoopDevice(LoopDevice&&) = delete;
  LoopDevice& operator=(LoopDevice&&) = delete;

  // The device's name; empty, with why in whyNot, when there is none here.
  const std::string& name() const { return deviceName; }
  const std::string& whyNot() const { return reason; }

private:
  std::string deviceName;
  std::string reason;
  [[maybe_unused]] std::intptr_t handle;
};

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

// Another process holds a write lease on path for as long as this lives.
// It holds it as a file server does on a file it caches: once an open by
// another process breaks the lease, it waits a moment, writes lastWords over
// the file's start, and lets go.
class LeasedFile {
public:
  LeasedFile(const std::filesystem::path& path, const std::string& lastWords);
  ~LeasedFile();
  LeasedFile(const LeasedFile&) = delete;
  LeasedFile& operator=(const LeasedFile&) = delete;
  LeasedFile(LeasedFile&&) = delete;
  LeasedFile& operator=(LeasedFile&&) = delete;

  // Why no lease could be taken here; empty when it is held.
  const std::string& whyNot() const { return reason; }

private:
  std::string reason;
  // Windows takes no lease, so it has no holder.
  [[maybe_unused]] std::intptr_t holder;
};

// Runs body where /proc is no proc file system, and puts what body returns in result.
// body runs in a process of its own, in a mount namespace of its own whose
// /proc is a tmpfs with a FIFO at /proc/self/fd/N for every N below 64.
// Returns why that cannot be made here, or empty when body ran.
std::string runWithoutProcfs(const std::function<std::string()>& body, std::string& result);

// A pipe whose writing end is held open and never written, for as long as it lives.
// It is a FIFO in dir, or a named pipe whose server never writes.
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
