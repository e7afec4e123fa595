#include "test_system.hpp"

#include "faulty_files.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsystem {

const Platform thisPlatform = Platform::posix;

namespace {

void makeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind a socket at " + path.string());
  }
  close(fd);
}

// The running file system servers, by their mount points.
std::map<fs::path, pid_t> faultyServers;

} // namespace

fs::path makeTestDirectory() {
  std::string pattern = (fs::temp_directory_path() / "mervanto-tests-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

void removeTestDirectory(const fs::path& dir) {
  std::error_code ignored;
  struct statfs system {};
  if (!dir.empty() && statfs(dir.c_str(), &system) == 0 &&
      static_cast<std::uint32_t>(system.f_type) == RAMFS_MAGIC) {
    umount2(dir.c_str(), MNT_DETACH);
  }
  fs::remove_all(dir, ignored);
}

fs::path makeRamfsDirectory(std::string& whyNot) {
  if (geteuid() != 0) {
    whyNot = "mounting a ramfs takes root";
    return {};
  }
  fs::path dir = makeTestDirectory();
  if (mount("ramfs", dir.c_str(), "ramfs", 0, nullptr) != 0) {
    whyNot = std::string("cannot mount a ramfs here: ") + std::strerror(errno);
    removeTestDirectory(dir);
    return {};
  }
  return dir;
}

fs::path makeMemoryDirectory() {
  struct statfs system {};
  if (statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC) {
    return {};
  }
  std::string pattern = "/dev/shm/mervanto-tests-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed in /dev/shm");
  }
  return pattern;
}

OpenWatch::OpenWatch(const fs::path& path) : handle(inotify_init1(IN_CLOEXEC)) {
  if (handle < 0 || inotify_add_watch(static_cast<int>(handle), path.c_str(), IN_OPEN) < 0) {
    throw std::runtime_error("cannot watch " + path.string());
  }
}

OpenWatch::~OpenWatch() {
  close(static_cast<int>(handle));
}

bool OpenWatch::waitForAnOpen(int timeoutMilliseconds) const {
  pollfd watch{static_cast<int>(handle), POLLIN, 0};
  return poll(&watch, 1, timeoutMilliseconds) == 1;
}

void makeSparseFile(const fs::path& path, std::uintmax_t size) {
  const std::ofstream created(path);
  fs::resize_file(path, size);
}

void setModificationTime(const fs::path& path, std::int64_t secondsSinceEpoch) {
  const auto seconds = static_cast<time_t>(secondsSinceEpoch);
  if (seconds != secondsSinceEpoch) {
    throw std::runtime_error("this build's time_t cannot hold " +
                             std::to_string(secondsSinceEpoch));
  }
  const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times.data(), 0) != 0) {
    throw std::runtime_error("cannot date " + path.string());
  }
}

void makePosixSpecialFiles(const fs::path& dir) {
  if (mkfifo((dir / "fifo").c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed");
  }
  makeSocket(dir / "socket");
  fs::create_symlink("missing", dir / "dangling");
  fs::create_symlink("loopB", dir / "loopA");
  fs::create_symlink("loopA", dir / "loopB");
  fs::create_symlink("four.bin", dir / "link.bin");
}

std::string whyPermissionsDoNotApply() {
  return geteuid() == 0 ? "root reads files whatever their permissions" : "";
}

std::string mountFaultyFileSystem(const fs::path& mountPoint, bool cachedAttributes) {
#ifndef MERVANTO_FAULTY_FS
  static_cast<void>(mountPoint);
  static_cast<void>(cachedAttributes);
  return "built without libfuse3 (Debian: fuse3 and libfuse3-dev; a cross build has none for "
         "its target)";
#else
  if (!fs::exists("/dev/fuse")) {
    return "no /dev/fuse on this machine";
  }
  fs::create_directory(mountPoint);
  const fs::path log = mountPoint.string() + ".log";
  std::string program = MERVANTO_FAULTY_FS;
  std::string at = mountPoint.string();
  std::string cached = "cached";
  char* argv[] = {program.data(), at.data(), cachedAttributes ? cached.data() : nullptr, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t server = -1;
  const int spawned = posix_spawn(&server, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return "cannot start " + program;
  }
  // Each server serves some file of the table; the endless file only the
  // one without cached attributes.
  const char* shown = faulty::endless.name;
  for (const faulty::File& file : faulty::files) {
    if (cachedAttributes && file.cached) {
      shown = file.name;
    }
  }
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (fs::exists(mountPoint / shown)) {
      faultyServers[mountPoint] = server;
      return {};
    }
    if (waitpid(server, nullptr, WNOHANG) == server) {
      std::ifstream reason(log);
      return "cannot mount a FUSE file system here: " +
             std::string{std::istreambuf_iterator<char>(reason), {}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  faultyServers[mountPoint] = server;
  return "the FUSE file system did not appear within 5 s";
#endif
}

void unmountFaultyFileSystem(const fs::path& mountPoint) {
  const auto server = faultyServers.find(mountPoint);
  if (server != faultyServers.end()) {
    kill(server->second, SIGTERM);
    waitpid(server->second, nullptr, 0);
    faultyServers.erase(server);
    // Should the server have left its mount behind, no later test may trip on it.
    umount2(mountPoint.c_str(), MNT_DETACH);
  }
}

LoopDevice::LoopDevice(const fs::path& image) : handle(-1) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  const int number = control >= 0 ? ioctl(control, LOOP_CTL_GET_FREE) : -1;
  if (control >= 0) {
    close(control);
  }
  if (number < 0) {
    reason = std::string("no free loop device here (it takes root and /dev/loop-control): ") +
             std::strerror(errno);
    return;
  }
  const std::string device = "/dev/loop" + std::to_string(number);
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || backing < 0 || ioctl(fd, LOOP_SET_FD, backing) != 0) {
    reason = "cannot attach " + image.string() + " to " + device + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
  } else {
    handle = fd;
    deviceName = device;
  }
  if (backing >= 0) {
    close(backing);
  }
}

LoopDevice::~LoopDevice() {
  if (handle >= 0) {
    ioctl(static_cast<int>(handle), LOOP_CLR_FD);
    close(static_cast<int>(handle));
  }
}

std::string faultyFilesOfTheHost(std::string& whyNot) {
  whyNot = "for a Windows build under wine; here the file system is mounted by the tests";
  return {};
}

HeldFile::HeldFile(const fs::path& path, Hold hold) : handle(-1) {
  if (hold != Hold::writing) {
    throw std::invalid_argument("POSIX opens share every access; only Hold::writing applies");
  }
  handle = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (handle < 0) {
    throw std::runtime_error("cannot open " + path.string());
  }
}

HeldFile::~HeldFile() {
  close(static_cast<int>(handle));
}

namespace {

// The lease holder's life, between fork and exit: only async-signal-safe
// calls. It reports on ready whether it took the lease (0, or the errno of
// the refusal), then waits for the break.
[[noreturn]] void holdLease(const char* path, const std::string& lastWords, int ready) {
  sigset_t breaking;
  sigemptyset(&breaking);
  sigaddset(&breaking, SIGIO);
  sigprocmask(SIG_BLOCK, &breaking, nullptr);
  const int fd = open(path, O_RDWR);
  int error = fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0 ? errno : 0;
  static_cast<void>(write(ready, &error, sizeof error));
  if (error != 0) {
    _exit(1);
  }
  const timespec patience{20, 0};
  if (sigtimedwait(&breaking, nullptr, &patience) != SIGIO) {
    _exit(2);
  }
  const timespec moment{0, 200'000'000};
  nanosleep(&moment, nullptr);
  const bool written =
      pwrite(fd, lastWords.data(), lastWords.size(), 0) == static_cast<ssize_t>(lastWords.size());
  fcntl(fd, F_SETLEASE, F_UNLCK);
  _exit(written ? 0 : 3);
}

} // namespace

struct LoopBeside::Runner {
  pid_t pid = -1;
};

LoopBeside::LoopBeside(const std::function<void()>& step) : runner(std::make_unique<Runner>()) {
  const pid_t parent = getpid();
  runner->pid = fork();
  if (runner->pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (runner->pid == 0) {
    // Killed with the test, should it die first.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
      _exit(1);
    }
    try {
      for (;;) {
        step();
      }
    } catch (const std::exception& error) {
      static_cast<void>(std::fprintf(stderr, "a loop beside the test stopped: %s\n", error.what()));
    }
    _exit(1);
  }
}

LoopBeside::~LoopBeside() {
  stop();
}

bool LoopBeside::stop() {
  if (runner->pid < 0) {
    return true;
  }
  kill(runner->pid, SIGKILL);
  int status = 0;
  while (waitpid(runner->pid, &status, 0) < 0 && errno == EINTR) {
  }
  runner->pid = -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

LeasedFile::LeasedFile(const fs::path& path, const std::string& lastWords) : holder(-1) {
  std::array<int, 2> ready{};
  if (pipe2(ready.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    holdLease(path.c_str(), lastWords, ready[1]);
  }
  close(ready[1]);
  int error = 0;
  const bool reported = read(ready[0], &error, sizeof error) == sizeof error;
  close(ready[0]);
  if (!reported || error != 0) {
    waitpid(pid, nullptr, 0);
    reason = "cannot take a write lease on " + path.string() + ": " +
             (reported ? std::strerror(error) : "the holder died");
    return;
  }
  holder = pid;
}

LeasedFile::~LeasedFile() {
  if (holder > 0) {
    kill(static_cast<pid_t>(holder), SIGKILL);
    waitpid(static_cast<pid_t>(holder), nullptr, 0);
  }
}

namespace {

// Sends kind and text on report, and ends the process.
[[noreturn]] void reportAndExit(int report, char kind, const std::string& text) {
  const std::string message = kind + text;
  for (std::size_t sent = 0; sent < message.size();) {
    const ssize_t written = write(report, message.data() + sent, message.size() - sent);
    if (written <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(written);
  }
  _exit(0);
}

// In a process of its own: makes the mount namespace and its /proc, then
// runs body, and reports a 'why not' (w) or a 'ran' (r) with what it gave.
[[noreturn]] void runInNamespaceWithoutProcfs(const std::function<std::string()>& body,
                                              int report) {
  const auto send = [report](char kind, const std::string& text) {
    reportAndExit(report, kind, text);
  };
  if (unshare(CLONE_NEWNS) != 0) {
    send('w', std::string("cannot make a mount namespace: ") + std::strerror(errno));
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
    send('w', std::string("cannot mount a tmpfs on /proc: ") + std::strerror(errno));
  }
  if (mkdir("/proc/self", 0755) != 0 || mkdir("/proc/self/fd", 0755) != 0) {
    send('w', "cannot make /proc/self/fd in the tmpfs");
  }
  for (int fd = 0; fd < 64; ++fd) {
    if (mkfifo(("/proc/self/fd/" + std::to_string(fd)).c_str(), 0600) != 0) {
      send('w', "cannot make FIFOs in the tmpfs");
    }
  }
  reportAndExit(report, 'r', body());
}

} // namespace

std::string runWithoutProcfs(const std::function<std::string()>& body, std::string& result) {
  std::array<int, 2> report{};
  if (pipe2(report.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    close(report[0]);
    runInNamespaceWithoutProcfs(body, report[1]);
  }
  close(report[1]);
  std::string message;
  std::array<char, 4096> buffer{};
  for (ssize_t got = 0; (got = read(report[0], buffer.data(), buffer.size())) > 0;) {
    message.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(report[0]);
  waitpid(pid, nullptr, 0);
  if (message.empty()) {
    return "the process in the mount namespace died";
  }
  if (message[0] == 'w') {
    return message.substr(1);
  }
  result = message.substr(1);
  return {};
}

// Opened for reading and writing, a FIFO has a writer at once, without the
// wait for a reader that an open for writing alone would make.
SilentPipe::SilentPipe(const fs::path& dir) : pipeName((dir / "silent-fifo").string()), handle(-1) {
  if (mkfifo(pipeName.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed");
  }
  handle = open(pipeName.c_str(), O_RDWR | O_CLOEXEC);
  if (handle < 0) {
    throw std::runtime_error("cannot open " + pipeName);
  }
}

SilentPipe::~SilentPipe() {
  close(static_cast<int>(handle));
  unlink(pipeName.c_str());
}

} // namespace testsystem
