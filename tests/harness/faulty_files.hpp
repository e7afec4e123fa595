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
  std::int64_t size;     // the bytes it holds
  std::int64_t reported; // the size it says it has; its reads go past that
  std::int64_t failAt;   // the offset whose read fails, or -1 for none
  int error;             // what that read fails with
  bool failsOnce;        // the read fails only the first time, on each open
};

constexpr std::int64_t halfMiB = std::int64_t{1} << 19;

// Bytes before the failing offset are served, so the reader gets a short
// read first and meets the error on its next read, as from a bad sector.
// A fault that stays must end the load; one that goes must not.
constexpr File files[] = {
    {"NoFaultReadsWhole", "whole.bin", halfMiB, halfMiB, -1, 0, false},
    {"EioAtFirstByte", "eio-at-first-byte.bin", halfMiB, halfMiB, 0, EIO, false},
    {"EioInTheMiddle", "eio-in-the-middle.bin", halfMiB, halfMiB, halfMiB / 2 + 1, EIO, false},
    {"EioAtLastByte", "eio-at-last-byte.bin", halfMiB, halfMiB, halfMiB - 1, EIO, false},
    {"EagainInTheMiddle", "eagain-in-the-middle.bin", halfMiB, halfMiB, halfMiB / 2, EAGAIN, false},
    {"EintrOnceInTheMiddle", "eintr-once.bin", halfMiB, halfMiB, halfMiB / 2, EINTR, true},
    // Direct I/O reads what the server serves, whatever size it reports, as
    // for the pseudo files of /proc and /sys.
    {"ReportsSize0", "reports-0.bin", 5000, 0, -1, 0, false},
    {"ReportsLessThanItHolds", "reports-less.bin", halfMiB, 1000, -1, 0, false},
    {"ReportsMoreThanItHolds", "reports-more.bin", 1000, halfMiB, -1, 0, false},
};

// Whether the whole file can be read: no fault, or one that goes.
constexpr bool loads(const File& file) {
  return file.failAt < 0 || file.failsOnce;
}

// A file that says it is empty and holds more than any image can.
constexpr File endless = {"Endless", "endless.bin", (std::int64_t{1} << 31) + 5, 0, -1, 0, false};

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
