#ifndef MERVANTO_KERNELS_X86_KERNELS_HPP
#define MERVANTO_KERNELS_X86_KERNELS_HPP

// The AVX-512 VBMI2 and AVX2 kernels, and the check of what this CPU and
// system run. They are built wherever the compiler takes a target per
// function (GCC and clang on x86-64, on every system), so that the rest of
// the tool stays baseline x86-64 and each kernel runs only where the CPU and
// the system have been asked.
#if defined(__x86_64__) && defined(__GNUC__)
#define MERVANTO_X86_KERNELS 1

#include "decimal_kernel.hpp"

#include <cstddef>

namespace mervanto::x86 {

inline constexpr std::size_t avx512BlockBytes = 16;
inline constexpr std::size_t avx2BlockBytes = 32;

// DecimalKernels; a tail shorter than a block goes through the table.
std::size_t formatWithAvx512(const unsigned char* bytes, std::size_t count, char* out);
std::size_t formatWithAvx2(const unsigned char* bytes, std::size_t count, char* out);

// Whether the CPU has the instructions and the system saves their registers;
// asked once, on the first call.
bool runsAvx512Vbmi2();
bool runsAvx2();

inline constexpr DecimalKernelInfo avx512Vbmi2Kernel{
    "Avx512Vbmi2", formatWithAvx512, avx512BlockBytes,
    "AVX-512 F, BW, VL, VBMI, VBMI2 and POPCNT with the system saving zmm", runsAvx512Vbmi2};
inline constexpr DecimalKernelInfo avx2Kernel{"Avx2", formatWithAvx2, avx2BlockBytes,
                                              "AVX2 with the system saving ymm", runsAvx2};

} // namespace mervanto::x86

#endif

#endif
