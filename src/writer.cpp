#include "writer.hpp"

#include "kernels/decimal_kernels.hpp"
#include "loader.hpp"

#include <algorithm>
#include <array>
#include <iostream>

namespace mervanto {

namespace {

// At most 32 KiB of text per write: large enough that the stream hands it to
// the system directly, and half a pipe buffer, so that a reader drains one
// half while the next is formatted (64 KiB and more measured slower through a
// pipe, and no faster to a file). A small constant beside the file image.
constexpr std::size_t bufferSize = bytesPerWrite * maxTextWidth;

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
  const DecimalKernel format = decimalKernelFor(count);
  while (count > 0 && out) {
    const std::size_t chunk = std::min(count, bytesPerWrite);
    const std::size_t length = format(bytes, chunk, textBuffer.data());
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
