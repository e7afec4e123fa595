#ifndef MERVANTO_TESTS_FAULTY_FILES_HPP
#define MERVANTO_TESTS_FAULTY_FILES_HPP

// The files of the test file system that fails reads on purpose, shared by
// the file system itself and the tests that read through it.

#include <cerrno>
#include <cstdint>
#include <string>

namespace faulty {

struct File {
  const char* label; // names the case in the tests
  const char* name;
  std::int64_t size;
  std::int64_t failAt; // the offset whose read fails, or -1 for none
  int error;           // what that read fails with
};

constexpr std::int64_t halfMiB = std::int64_t{1} << 19;

// Bytes before the failing offset are served, so the reader gets a short
// read first and meets the error on its next read, as from a bad sector.
constexpr File files[] = {
    {"NoFaultReadsWhole", "whole.bin", halfMiB, -1, 0},
    {"EioAtFirstByte", "eio-at-first-byte.bin", halfMiB, 0, EIO},
    {"EioInTheMiddle", "eio-in-the-middle.bin", halfMiB, halfMiB / 2 + 1, EIO},
    {"EioAtLastByte", "eio-at-last-byte.bin", halfMiB, halfMiB - 1, EIO},
    {"EagainInTheMiddle", "eagain-in-the-middle.bin", halfMiB, halfMiB / 2, EAGAIN},
};

// The byte every file holds at offset: not periodic in any power of two, so
// that a misplaced block shows.
inline unsigned char byteAt(std::int64_t offset) {
  return static_cast<unsigned char>((offset * 131 + offset / 251) % 256);
}

inline std::string contentOf(const File& file) {
  std::string bytes(static_cast<std::size_t>(file.size), '\0');
  for (std::int64_t offset = 0; offset < file.size; ++offset) {
    bytes[static_cast<std::size_t>(offset)] = static_cast<char>(byteAt(offset));
  }
  return bytes;
}

} // namespace faulty

#endif
