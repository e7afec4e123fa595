#include "verbatim_path.hpp"

#include <algorithm>

namespace mervanto::verbatim {

namespace {

constexpr std::u16string_view verbatimPrefix = u"\\\\?\\";
constexpr std::u16string_view verbatimUncPrefix = u"\\\\?\\UNC\\";
constexpr std::u16string_view devicePrefix = u"\\\\.\\";
constexpr std::u16string_view sharePrefix = u"\\\\";

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Puts prefix, text and a terminator into out's capacity units; false when
// they do not fit.
bool compose(std::u16string_view prefix, std::u16string_view text, char16_t* out,
             std::size_t capacity) {
  if (capacity <= prefix.size() || text.size() >= capacity - prefix.size()) {
    return false;
  }
  char16_t* const end =
      std::copy(text.begin(), text.end(), std::copy(prefix.begin(), prefix.end(), out));
  *end = u'\0';
  return true;
}

} // namespace

bool isVerbatim(std::u16string_view path) {
  return startsWith(path, verbatimPrefix);
}

bool composeOpenPath(std::u16string_view path, char16_t* out, std::size_t capacity) {
  if (isVerbatim(path) || startsWith(path, devicePrefix)) {
    return compose({}, path, out, capacity);
  }
  if (startsWith(path, sharePrefix)) {
    return compose(verbatimUncPrefix, path.substr(sharePrefix.size()), out, capacity);
  }
  return compose(verbatimPrefix, path, out, capacity);
}

} // namespace mervanto::verbatim
