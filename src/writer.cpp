#include "writer.hpp"

#include "loader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>

namespace mervanto {

namespace {

// "255 " is the longest text: three digits and the space.
constexpr std::size_t maxTextWidth = 4;

// Each byte's text, padded to maxTextWidth so that the hot loop copies a fixed
// width and then advances by the true length; the padding is overwritten by
// the next text or left past the end of the written part of the buffer.
struct ByteTexts {
  std::array<std::array<char, maxTextWidth>, 256> text{};
  std::array<std::uint8_t, 256> length{};
};

constexpr ByteTexts makeByteTexts() {
  ByteTexts table{};
  for (unsigned value = 0; value < 256; ++value) {
    const char hundreds = static_cast<char>('0' + value / 100);
    const char tens = static_cast<char>('0' + value / 10 % 10);
    const char ones = static_cast<char>('0' + value % 10);
    auto& text = table.text[value];
    std::size_t n = 0;
    if (value >= 100) {
      text[n++] = hundreds;
    }
    if (value >= 10) {
      text[n++] = tens;
    }
    text[n++] = ones;
    text[n++] = ' ';
    table.length[value] = static_cast<std::uint8_t>(n);
  }
  return table;
}

constexpr ByteTexts byteTexts = makeByteTexts();

// At most 32 KiB of text per write: large enough that the stream hands it to
// the system directly, and half a pipe buffer, so that a reader drains one
// half while the next is formatted (64 KiB and more measured slower through a
// pipe, and no faster to a file). A small constant beside the file image.
constexpr std::size_t bufferSize = std::size_t{32} * 1024;
constexpr std::size_t bytesPerBuffer = bufferSize / maxTextWidth;

// Formats count bytes into out, which must hold
// count * maxTextWidth chars; returns the number of chars written.
std::size_t formatChunk(const unsigned char* bytes, std::size_t count, char* out) {
  char* cursor = out;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char value = bytes[i];
    std::memcpy(cursor, byteTexts.text[value].data(), maxTextWidth);
    cursor += byteTexts.length[value];
  }
  return static_cast<std::size_t>(cursor - out);
}

// Static, not on the stack: the tool must run within the smallest stack the
// system starts it with. The tool has one thread, so one buffer serves.
std::array<char, bufferSize> textBuffer;

} // namespace

ByteRange selectRange(std::int32_t readStart, std::int32_t readCount, std::int32_t fileSize) {
  // In 64 bits the sum cannot wrap. A count of 0 or less puts the end at or
  // before the start, and a start at or past the size puts the begin at or
  // past the end, so both give an empty range without a case of their own.
  const std::int64_t begin = std::max<std::int64_t>(readStart, 0);
  const std::int64_t end =
      std::clamp<std::int64_t>(std::int64_t{readStart} + readCount, 0, fileSize);
  return {static_cast<std::int32_t>(std::min(begin, end)), static_cast<std::int32_t>(end)};
}

void writeDecimalBytes(const unsigned char* bytes, std::size_t count, std::ostream& out) {
  while (count > 0 && out) {
    const std::size_t chunk = std::min(count, bytesPerBuffer);
    const std::size_t length = formatChunk(bytes, chunk, textBuffer.data());
    out.write(textBuffer.data(), static_cast<std::streamsize>(length));
    bytes += chunk;
    count -= chunk;
  }
}

void writeDecimalRange(std::int32_t readStart, std::int32_t readCount) {
  const ByteRange range = selectRange(readStart, readCount, fileSize);
  writeDecimalBytes(fileBuffer.get() + range.begin,
                    static_cast<std::size_t>(range.end - range.begin), std::cout);
}

} // namespace mervanto
