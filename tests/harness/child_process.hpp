#ifndef MERVANTO_TESTS_CHILD_PROCESS_HPP
#define MERVANTO_TESTS_CHILD_PROCESS_HPP

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Runs the built mervanto as a child process and collects what it did.

enum class StdoutTarget {
  pipe,              // captured
  nonBlockingPipe,   // captured; the tool's end is in non-blocking mode
  nonBlockingSocket, // captured through a stream socket, the tool's end non-blocking
  timedSocket,       // captured through a blocking stream socket with a send timeout
  file,              // ChildOptions::stdoutFile, created empty
  devFull,           // every write fails with ENOSPC
  closed,            // descriptor 1 is not open
  brokenPipe,        // a pipe whose reading end is already closed
};

// A setrlimit(2) limit the child runs under, soft and hard alike.
enum class Limit { addressSpace, data, fileSize, openFiles, stack };
struct ResourceLimit {
  Limit resource;
  unsigned long value;
};

struct ChildOptions {
  std::string workingDirectory = ".";
  StdoutTarget stdoutTarget = StdoutTarget::pipe;
  std::string stdoutFile; // for StdoutTarget::file
  std::vector<ResourceLimit> limits;
  std::vector<std::pair<std::string, std::string>> environment;
  // A slow reader of captured output: it waits readDelay before its first
  // read, takes at most readChunk bytes a read and pauses readPause after each.
  std::chrono::milliseconds readDelay{0};
  std::chrono::milliseconds readPause{0};
  std::size_t readChunk = 65536;
  // The reader never waits inside a read: it reads only what is there, so
  // that a writer finds no read waiting for its bytes. (The POSIX harness
  // always reads so, after poll.)
  bool readOnlyWhatIsThere = false;
  // Before the first read, once the tool's output has stopped growing (its
  // write waits for the reader), the tool is stopped and continued.
  bool stopWhileWriting = false;
  // Windows: the tool starts with a console of its own, which CON opens.
  bool ownConsole = false;
};

struct ChildResult {
  std::string out;
  std::string err;
  bool exited = false; // false: killed by a signal or by the time limit
  int exitStatus = -1;
  int signal = 0; // the signal that killed it, if one did
  bool timedOut = false;
  // For the non-blocking targets: whether the tool's end was still
  // non-blocking after the run (the caller shares that flag).
  bool stdoutStayedNonBlocking = false;
  std::chrono::microseconds cpuTime{0}; // the processor time it took, user and system
  std::chrono::microseconds wallTime{0};
  std::uint64_t peakMemory = 0; // the most bytes of memory it had resident
};

// The executable that the black-box tests run, and whether it is linked
// statically; each suite of them is built for one (tool_under_test.cpp).
struct ToolUnderTest {
  const char* path;
  bool linkedStatic;
};
extern const ToolUnderTest toolUnderTest;

// The words run in front of the tool: those of MERVANTO_TEST_LAUNCHER (a
// valgrind command, say), then, in a cross build for another Linux, the
// emulator's; empty when there are none.
std::vector<std::string> launcherWords();

// Why the tool cannot be run with options on this system (a limit, an output
// or a console it does not have); empty when it can.
std::string unavailableHere(const ChildOptions& options);

// Runs mervanto with args after its name (none, for an empty list), stdin
// from the null device, and kills it after timeoutSeconds. The default leaves
// room for a 2 GiB load under an emulator on a busy machine (qemu-arm takes
// 8 s for one alone, and more than 30 with the suite beside it on 2 CPUs),
// and stays below the test's own time limit so that a hang is reported as
// one.
ChildResult runMervanto(const std::vector<std::string>& args, const ChildOptions& options = {},
                        int timeoutSeconds = 90);

#endif
