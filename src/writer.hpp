#ifndef MERVANTO_WRITER_HPP
#define MERVANTO_WRITER_HPP

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace mervanto {

// Offsets [begin, end) of the file image, begin <= end; empty when equal.
struct ByteRange {
  std::int32_t begin;
  std::int32_t end;
};

// The offsets in [readStart, readStart + readCount) that lie inside a file of
// fileSize >= 0 bytes, without overflow for every pair of 32-bit values.
ByteRange selectRange(std::int32_t readStart, std::int32_t readCount, std::int32_t fileSize);

// The most bytes formatted for one write to the stream (at most 32 KiB of
// text).
inline constexpr std::size_t bytesPerWrite = 8192;

// Writes each byte as its decimal value followed by one space.
void writeDecimalBytes(const unsigned char* bytes, std::size_t count, std::ostream& out);

// Writes the selected range of the loaded file image to standard output.
void writeDecimalRange(std::int32_t readStart, std::int32_t readCount);

} // namespace mervanto

#endif
