/*
 * Readies the process and its output, then returns runTool's result as exit status.
 */
#include "driver.hpp"
#include "output.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
  // Precedes all output, so no write meets default signal handling.
  mervanto::platform::prepareProcess();
  mervanto::attachStandardOutput();
  const mervanto::platform::Arguments arguments = mervanto::platform::takeArguments(argc, argv);
  return mervanto::runTool(arguments.count, arguments.values);
}
