#ifndef MERVANTO_DECIMAL_KERNELS_HPP
#define MERVANTO_DECIMAL_KERNELS_HPP

#include <cstddef>

namespace mervanto {

// "255 " is the longest text of a byte: three digits and the space.
inline constexpr std::size_t maxTextWidth = 4;

// Writes each of count bytes as its decimal value followed by one space into
// out, and returns the number of chars written. out must hold
// count * maxTextWidth chars; nothing at or past that end is touched.
using DecimalKernel = std::size_t (*)(const unsigned char* bytes, std::size_t count, char* out);

// One way of formatting, and whether this process can use it.
struct DecimalKernelInfo {
  const char* name;
  DecimalKernel format;
  // Bytes formatted per step; a count that is no multiple of it ends in a
  // tail that the kernel formats another way.
  std::size_t blockBytes;
  // What the kernel needs of the CPU and the system, or nullptr when it runs
  // everywhere; and whether this process has it.
  const char* needs;
  bool (*runsHere)();
};

// The kernels built into this executable, fastest first; the last is the
// byte table, which runs everywhere and is the reference for the others.
struct DecimalKernelList {
  const DecimalKernelInfo* first;
  std::size_t count;
  const DecimalKernelInfo* begin() const { return first; }
  const DecimalKernelInfo* end() const { return first + count; }
};
DecimalKernelList builtInDecimalKernels();

// The table: one look-up and one fixed-width copy a byte.
std::size_t formatWithTable(const unsigned char* bytes, std::size_t count, char* out);

// The kernel for formatting count bytes: the fastest one this process can
// use, found out on the first call that needs it; the table for so few bytes
// that finding out would cost more than a faster kernel saves.
DecimalKernel decimalKernelFor(std::size_t count);

} // namespace mervanto

#endif
