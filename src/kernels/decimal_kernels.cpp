#include "decimal_kernels.hpp"

#include "x86_kernels.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace mervanto {

namespace {

// Each byte's text, padded to maxTextWidth so that the loop copies a fixed
// width and then advances by the true length; the padding is overwritten by
// the next text or left past the end of the written part.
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

bool runsEverywhere() {
  return true;
}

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

namespace {

// Fastest first: the first that runs here is the one the tool uses.
constexpr std::array kernels{
#ifdef MERVANTO_X86_KERNELS
    x86::avx512Vbmi2Kernel,
    x86::avx2Kernel,
#endif
    DecimalKernelInfo{"Table", formatWithTable, 1, nullptr, runsEverywhere},
};

// Asking the CPU takes two cpuid instructions, which a virtual machine traps
// to its hypervisor: 4-9 us each measured. The table needs about that long
// for 16 KiB, and a vector kernel wins it back from about twice that.
constexpr std::size_t askingPaysFrom = std::size_t{32} * 1024;

DecimalKernel fastestRunnable() {
  for (const DecimalKernelInfo& kernel : kernels) {
    if (kernel.runsHere()) {
      return kernel.format;
    }
  }
  return formatWithTable;
}

} // namespace

DecimalKernelList builtInDecimalKernels() {
  return {kernels.data(), kernels.size()};
}

DecimalKernel decimalKernelFor(std::size_t count) {
  if (count < askingPaysFrom) {
    return formatWithTable;
  }
  static const DecimalKernel fastest = fastestRunnable();
  return fastest;
}

} // namespace mervanto
