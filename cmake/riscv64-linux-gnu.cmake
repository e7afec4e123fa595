# Cross-compiles for 64-bit RISC-V Linux (RV64GC) with Debian's
# g++-riscv64-linux-gnu; the tests run under qemu-user (qemu-riscv64), with
# the cross C library of /usr/riscv64-linux-gnu as their root.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_triple riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64 -L /usr/${cross_triple})
