#include "child_process.hpp"

#include <cstdlib>
#include <sstream>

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
