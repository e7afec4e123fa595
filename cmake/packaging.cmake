# The packages: a tar archive of the install tree with the README and the
# licence beside it, and a Debian package with a machine-readable copyright
# file and a changelog. Both are the same from one build of a commit to the
# next (see package-config.cmake).

set(MERVANTO_PACKAGE_CONTACT "" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"; whoever builds the package sets it")
if(MERVANTO_PACKAGE_CONTACT AND NOT MERVANTO_PACKAGE_CONTACT MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<> ]+>$")
  message(FATAL_ERROR "MERVANTO_PACKAGE_CONTACT is \"${MERVANTO_PACKAGE_CONTACT}\"; "
                      "it must read \"Name <address>\", such as \"Your Name <you@example.org>\"")
endif()
set(CPACK_PACKAGE_CONTACT "${MERVANTO_PACKAGE_CONTACT}")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "mervanto loads a file whole and writes a chosen range of its bytes to
standard output as decimal numbers from 0 to 255, each followed by one
space, then -1. It is made to be run by other programs that need the raw
bytes of a file and cannot read them themselves.

Its output is a small fixed contract that callers parse: either the data,
or exactly one numbered error message, such as '-5: Could not open file'.
It writes no line break and nothing to standard error, and it exits with
status 0 in every case.")

# The archive's name and top directory say which system and processor its
# executable is for.
set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-documents.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/compress-man-pages.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/package-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/repack-archive.cmake
                             ${CMAKE_CURRENT_LIST_DIR}/deb-member-modes.cmake)
# Read by the scripts above, which run inside cpack.
set(CPACK_MERVANTO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
# What the archive installs where the portable executable is built: all but
# the executable linked to this system's C library, and the portable one in
# its place. The Debian package installs the default, everything else.
if(MERVANTO_PORTABLE)
  set(CPACK_MERVANTO_ARCHIVE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                                      "${PROJECT_BINARY_DIR};${PROJECT_NAME};portable_tool;/")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
