#include "driver.hpp"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
  // A reader that goes away must not turn into a death by signal: the write
  // fails instead, the writer stops, and the run still exits 0.
#ifdef SIGPIPE
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
  // Standard output is written only through std::cout; unsynced, it hands
  // large writes straight to the system.
  std::ios::sync_with_stdio(false);
  return mervanto::runTool(argc, argv);
}
