#ifndef MERVANTO_KERNELS_TABLE_KERNEL_HPP
#define MERVANTO_KERNELS_TABLE_KERNEL_HPP

#include "decimal_kernel.hpp"

#include <cstddef>

namespace mervanto {

// A DecimalKernel by a table of every byte's text: one look-up and one
// fixed-width copy a byte. It runs everywhere, formats the vector kernels'
// tails, and is the reference that they are tested against.
std::size_t formatWithTable(const unsigned char* bytes, std::size_t count, char* out);

inline constexpr DecimalKernelInfo tableKernel{"Table", formatWithTable, 1, nullptr,
                                               [] { return true; }};

} // namespace mervanto

#endif
