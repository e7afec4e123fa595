#include "child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  return {fds[0], fds[1]};
}

// NULL-terminated pointers into strings that outlive the exec.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The parent's environment with options.environment set over it.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const bool replaced =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [&](const auto& pair) { return text.rfind(pair.first + "=", 0) == 0; });
    if (!replaced) {
      entries.push_back(text);
    }
  }
  for (const auto& [name, value] : options.environment) {
    entries.push_back(name);
    entries.back().append("=").append(value);
  }
  return entries;
}

// Between fork and exec only async-signal-safe calls: everything the child
// needs was prepared by the parent.
[[noreturn]] void execChild(char* const* argv, char** envp, const ChildOptions& options,
                            int stdoutFd, int stderrFd) {
  static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
  const int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, STDIN_FILENO);
  if (stdoutFd >= 0) {
    dup2(stdoutFd, STDOUT_FILENO);
  } else {
    close(STDOUT_FILENO);
  }
  dup2(stderrFd, STDERR_FILENO);
  if (chdir(options.workingDirectory.c_str()) != 0) {
    _exit(126);
  }
  if (options.addressSpaceLimit != 0) {
    const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  environ = envp;
  execvp(argv[0], argv);
  _exit(127);
}

int openStdoutTarget(StdoutTarget target, Pipe& captured) {
  switch (target) {
  case StdoutTarget::pipe:
    captured = makePipe();
    return captured.write;
  case StdoutTarget::devFull:
    return open("/dev/full", O_WRONLY | O_CLOEXEC);
  case StdoutTarget::closed:
    return -1;
  case StdoutTarget::brokenPipe: {
    const Pipe orphan = makePipe();
    close(orphan.read);
    return orphan.write;
  }
  }
  return -1;
}

// Reads both pipes to their end or until the deadline, then closes them;
// false on time-out.
bool drain(int outFd, int errFd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 65536> chunk{};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
          close(fd.fd);
        }
      }
      return false;
    }
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = read(fds[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  return true;
}

} // namespace

std::vector<std::string> launcherWords() {
  std::vector<std::string> words;
  if (const char* launcher = std::getenv("MERVANTO_TEST_LAUNCHER")) {
    std::istringstream stream(launcher);
    for (std::string word; stream >> word;) {
      words.push_back(word);
    }
  }
  return words;
}

ChildResult runMervanto(const std::vector<std::string>& args, const ChildOptions& options,
                        int timeoutSeconds) {
  std::vector<std::string> words = launcherWords();
  words.emplace_back(MERVANTO_EXECUTABLE);
  words.insert(words.end(), args.begin(), args.end());
  const std::vector<char*> argv = pointersTo(words);
  std::vector<std::string> environment = childEnvironment(options);
  std::vector<char*> envp = pointersTo(environment);

  Pipe captured;
  const int stdoutFd = openStdoutTarget(options.stdoutTarget, captured);
  const Pipe errPipe = makePipe();
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    execChild(argv.data(), envp.data(), options, stdoutFd, errPipe.write);
  }
  if (stdoutFd >= 0) {
    close(stdoutFd);
  }
  close(errPipe.write);

  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  if (captured.read < 0) {
    captured.read = open("/dev/null", O_RDONLY | O_CLOEXEC); // nothing to capture
  }
  result.timedOut = !drain(captured.read, errPipe.read, result.out, result.err, deadline);
  if (result.timedOut) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = !result.timedOut && WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}
