#ifndef MERVANTO_TESTS_DECIMAL_TEXT_HPP
#define MERVANTO_TESTS_DECIMAL_TEXT_HPP

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

// A byte value's text, its digits and one space, as std::to_string makes them.
// The chars are padded to the longest text, four, so that one copy of a
// fixed width takes any of them.
struct ByteText {
  std::array<char, 4> chars{};
  std::size_t length = 0;
};

// The texts of the 256 byte values, made once.
inline const std::array<ByteText, 256>& byteTexts() {
  static const std::array<ByteText, 256> texts = [] {
    std::array<ByteText, 256> made{};
    for (unsigned value = 0; value < made.size(); ++value) {
      const std::string text = std::to_string(value) + ' ';
      text.copy(made[value].chars.data(), text.size());
      made[value].length = text.size();
    }
    return made;
  }();
  return texts;
}

// The text the tool must write for bytes: each value in decimal followed by one space.
// It is made from std::to_string's texts rather than the tool's table. A
// fixed copy and an advance a byte make the text of megabytes in a fraction
// of a second, even in an emulated test program.
template <typename Bytes> std::string decimalText(const Bytes& bytes) {
  const std::array<ByteText, 256>& texts = byteTexts();
  std::string text(std::size(bytes) * 4, '\0'); // room for the longest texts
  char* end = text.data();
  for (const auto byte : bytes) {
    const ByteText& next = texts[static_cast<unsigned char>(byte)];
    std::memcpy(end, next.chars.data(), next.chars.size());
    end += next.length;
  }
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

#endif
