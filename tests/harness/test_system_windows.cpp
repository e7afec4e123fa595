#include "test_system.hpp"

#include "faulty_files.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <stdexcept>
#include <string>
#include <thread>

#include <windows.h>

namespace fs = std::filesystem;

namespace testsystem {

const Platform thisPlatform = Platform::windows;

namespace {

// A handle is a number the system hands out in the form of a pointer.
HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle); // NOLINT(performance-no-int-to-ptr)
}

constexpr DWORD shareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct OpenMode {
  DWORD access;
  DWORD share;
};

OpenMode openModeOf(Hold hold) {
  switch (hold) {
  case Hold::writing:
    return {GENERIC_WRITE, shareEverything};
  case Hold::writingSharingOnlyReading:
    return {GENERIC_WRITE, FILE_SHARE_READ};
  case Hold::deletion:
    return {DELETE, shareEverything};
  case Hold::exclusively:
    return {GENERIC_READ, 0};
  }
  return {GENERIC_READ, 0};
}

// Removes path and, unless it is a link, all it holds. The path is given in
// the \\?\ form, which the C runtime's removal does not take past MAX_PATH.
void removeVerbatim(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
          removeVerbatim(path + L"\\" + name);
        }
      } while (FindNextFileW(search, &entry) != 0);
      FindClose(search);
    }
  }
  RemoveDirectoryW(path.c_str());
}

} // namespace

fs::path makeTestDirectory() {
  const fs::path base = fs::temp_directory_path();
  const std::string prefix = "mervanto-tests-" + std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path dir = base / (prefix + std::to_string(attempt));
    if (fs::create_directory(dir)) {
      return dir;
    }
  }
  throw std::runtime_error("cannot make a test directory in " + base.string());
}

void removeTestDirectory(const fs::path& dir) {
  if (dir.empty()) {
    return;
  }
  removeVerbatim(L"\\\\?\\" + fs::absolute(dir).wstring());
}

fs::path makeMemoryDirectory() {
  return {};
}

LoopDevice::LoopDevice(const fs::path& /*image*/)
    : reason("Windows has no loop devices"), handle(-1) {}

LoopDevice::~LoopDevice() = default;

fs::path makeRamfsDirectory(std::string& whyNot) {
  whyNot = "Windows has no ramfs";
  return {};
}

// Windows reports no opens to a watcher; only files in memory, which this
// system has none of, are watched.
OpenWatch::OpenWatch(const fs::path& /*path*/) : handle(-1) {
  throw std::logic_error("no watch for opens here");
}

OpenWatch::~OpenWatch() {
  // Never made here: the constructor throws.
}

bool OpenWatch::waitForAnOpen(int /*timeoutMilliseconds*/) const {
  return false;
}

// The C runtime's resize takes a 32-bit size.
void makeSparseFile(const fs::path& path, std::uintmax_t size) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool made = file != INVALID_HANDLE_VALUE &&
                    SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 &&
                    SetEndOfFile(file) != 0;
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  if (!made) {
    throw std::runtime_error("cannot make " + path.string());
  }
}

void setModificationTime(const fs::path& path, std::int64_t secondsSinceEpoch) {
  // FILETIME counts 100 ns from 1601-01-01 UTC.
  constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
  constexpr std::int64_t ticksPerSecond = 10000000;
  const auto ticks =
      static_cast<std::uint64_t>((secondsSinceEpoch + secondsFrom1601To1970) * ticksPerSecond);
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, shareEverything, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool dated =
      file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, nullptr, &time) != 0;
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  if (!dated) {
    throw std::runtime_error("cannot date " + path.string());
  }
}

void makePosixSpecialFiles(const fs::path& /*dir*/) {}

std::string whyPermissionsDoNotApply() {
  return "Windows permissions are access control lists, which the fixtures do not set";
}

std::string mountFaultyFileSystem(const fs::path& /*mountPoint*/, bool /*cachedAttributes*/) {
  return "FUSE is a file system interface of POSIX systems";
}

void unmountFaultyFileSystem(const fs::path& /*mountPoint*/) {}

std::string faultyFilesOfTheHost(std::string& whyNot) {
#ifdef MERVANTO_FAULTY_MOUNT
  std::string dir = std::string("Z:") + MERVANTO_FAULTY_MOUNT + "\\";
  std::replace(dir.begin(), dir.end(), '/', '\\');
  std::error_code error;
  if (!fs::exists(dir + faulty::files[0].name, error)) {
    whyNot = "the host's FUSE file system is not mounted at " + dir +
             " (no /dev/fuse, or the mount was refused: see its log beside it)";
    return {};
  }
  return dir;
#else
  whyNot = "built without libfuse3 for the host (Debian: fuse3 and libfuse3-dev)";
  return {};
#endif
}

HeldFile::HeldFile(const fs::path& path, Hold hold) : handle(-1) {
  const OpenMode mode = openModeOf(hold);
  const HANDLE file = CreateFileW(path.c_str(), mode.access, mode.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path.string());
  }
  handle = reinterpret_cast<std::intptr_t>(file);
}

HeldFile::~HeldFile() {
  CloseHandle(handleOf(handle));
}

// Windows starts the tool without a fork, so the loop is a thread.
struct LoopBeside::Runner {
  std::atomic<bool> stopping{false};
  std::atomic<bool> failed{false};
  std::thread thread;
};

LoopBeside::LoopBeside(const std::function<void()>& step) : runner(std::make_unique<Runner>()) {
  runner->thread = std::thread([step, state = runner.get()] {
    try {
      while (!state->stopping) {
        step();
      }
    } catch (const std::exception&) {
      state->failed = true;
    }
  });
}

LoopBeside::~LoopBeside() {
  stop();
}

bool LoopBeside::stop() {
  if (runner->thread.joinable()) {
    runner->stopping = true;
    runner->thread.join();
  }
  return !runner->failed;
}

LeasedFile::LeasedFile(const fs::path& /*path*/, const std::string& /*lastWords*/)
    : reason("a lease is Linux's fcntl(F_SETLEASE); these tests take no Windows oplock"),
      holder(-1) {}

LeasedFile::~LeasedFile() = default;

std::string runWithoutProcfs(const std::function<std::string()>& /*body*/,
                             std::string& /*result*/) {
  return "Windows has no /proc and no mount namespaces";
}

// A fresh pipe instance takes a client before the server has asked for one,
// so the server need not wait in ConnectNamedPipe: it only never writes.
SilentPipe::SilentPipe(const fs::path& /*dir*/)
    : pipeName("\\\\.\\pipe\\mervanto-tests-" + std::to_string(GetCurrentProcessId())), handle(-1) {
  const std::wstring wideName(pipeName.begin(), pipeName.end());
  const HANDLE server = CreateNamedPipeW(wideName.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot make the pipe " + pipeName);
  }
  handle = reinterpret_cast<std::intptr_t>(server);
}

SilentPipe::~SilentPipe() {
  CloseHandle(handleOf(handle));
}

} // namespace testsystem
