#include "driver.hpp"
#include "output.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
  mervanto::platform::prepareProcess();
  mervanto::attachStandardOutput();
  return mervanto::runTool(argc, mervanto::platform::takeArguments(argc, argv));
}
