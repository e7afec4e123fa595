#ifndef MERVANTO_TESTS_CHILD_PROCESS_HPP
#define MERVANTO_TESTS_CHILD_PROCESS_HPP

#include <string>
#include <utility>
#include <vector>

// Runs the built mervanto as a child process and collects what it did.

enum class StdoutTarget {
  pipe,       // captured
  devFull,    // every write fails with ENOSPC
  closed,     // descriptor 1 is not open
  brokenPipe, // a pipe whose reading end is already closed
};

struct ChildOptions {
  std::string workingDirectory = ".";
  StdoutTarget stdoutTarget = StdoutTarget::pipe;
  unsigned long addressSpaceLimit = 0; // bytes; 0 leaves it unlimited
  std::vector<std::pair<std::string, std::string>> environment;
};

struct ChildResult {
  std::string out;
  std::string err;
  bool exited = false; // false: killed by a signal or by the time limit
  int exitStatus = -1;
  bool timedOut = false;
};

// The words of MERVANTO_TEST_LAUNCHER (a valgrind command, say) run in front
// of the tool; empty when it is unset.
std::vector<std::string> launcherWords();

// Runs mervanto with args after its name (none, for an empty list), stdin
// from /dev/null, and kills it after timeoutSeconds.
ChildResult runMervanto(const std::vector<std::string>& args, const ChildOptions& options = {},
                        int timeoutSeconds = 30);

#endif
