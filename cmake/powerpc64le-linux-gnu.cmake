# Cross-compiles for 64-bit little-endian POWER Linux (Debian's ppc64el) with
# Debian's g++-powerpc64le-linux-gnu; the tests run under qemu-user
# (qemu-ppc64le), with the cross C library of /usr/powerpc64le-linux-gnu as
# their root.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(cross_triple powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le -L /usr/${cross_triple})
