# Cross-compiles for 64-bit IBM Z Linux (s390x, big-endian) with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-user (qemu-s390x), with the
# cross C library of /usr/s390x-linux-gnu as their root.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${cross_triple})
