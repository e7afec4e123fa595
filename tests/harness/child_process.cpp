#include "child_process.hpp"

#include <cstdlib>
#include <sstream>

namespace {

void appendWords(const char* text, std::vector<std::string>& words) {
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
}

} // namespace

std::vector<std::string> launcherWords() {
  std::vector<std::string> words;
  if (const char* launcher = std::getenv("MERVANTO_TEST_LAUNCHER")) {
    appendWords(launcher, words);
  }
#ifdef MERVANTO_EMULATOR
  // A tool built for another machine runs under the emulator that runs the
  // tests, as the innermost launcher.
  appendWords(MERVANTO_EMULATOR, words);
#endif
  return words;
}
