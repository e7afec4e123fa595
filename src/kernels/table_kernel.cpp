#include "table_kernel.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace mervanto {

namespace {

// Each byte's text and its length. The text is padded to maxTextWidth so that
// the loop copies a fixed width and then advances by the true length; the
// padding is overwritten by the next text or lies past the written part.
struct ByteTexts {
  std::array<std::array<char, maxTextWidth>, 256> text{};
  std::array<std::uint8_t, 256> length{};
};

constexpr ByteTexts makeByteTexts() {
  ByteTexts table{};
  for (unsigned value = 0; value < 256; ++value) {
    auto& text = table.text[value];
    std::size_t n = 0;
    if (value >= 100) {
      text[n++] = static_cast<char>('0' + value / 100);
    }
    if (value >= 10) {
      text[n++] = static_cast<char>('0' + value / 10 % 10);
    }
    text[n++] = static_cast<char>('0' + value % 10);
    text[n++] = ' ';
    table.length[value] = static_cast<std::uint8_t>(n);
  }
  return table;
}

constexpr ByteTexts byteTexts = makeByteTexts();

} // namespace

std::size_t formatWithTable(const unsigned char* bytes, std::size_t count, char* out) {
  char* cursor = out;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char value = bytes[i];
    std::memcpy(cursor, byteTexts.text[value].data(), maxTextWidth);
    cursor += byteTexts.length[value];
  }
  return static_cast<std::size_t>(cursor - out);
}

} // namespace mervanto
