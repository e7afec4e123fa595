# Cross-compiles for 32-bit x86 Linux with Debian's g++-i686-linux-gnu; the
# tests run under qemu-user (qemu-i386), with the cross C library of
# /usr/i686-linux-gnu as their root.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Where the build machine has 32-bit x86 libraries of its own (lib32 or
# multiarch), the cross loader would find them through the machine's loader
# cache, and a process that mixes the two C libraries hangs in its first fork:
# the cross libraries come first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -E LD_LIBRARY_PATH=/usr/${cross_triple}/lib
                                  -L /usr/${cross_triple})
