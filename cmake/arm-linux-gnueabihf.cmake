# Cross-compiles for 32-bit Arm Linux (Debian's armhf: ARMv7, hard float) with
# Debian's g++-arm-linux-gnueabihf; the tests run under qemu-user (qemu-arm),
# with the cross C library of /usr/arm-linux-gnueabihf as their root.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cross_triple arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${cross_triple})
