# The packages: a tar archive of the install tree with the README and the
# licence beside it, and a Debian package with a machine-readable copyright
# file and a changelog (the Windows ZIP: windows-install.cmake). Two builds of
# one commit give the same bytes, whoever builds them, from a clone or an
# export, under any umask, with or without git; Debian's policy and lintian
# ask for the rest. The files in cmake/ that see to it, each where cpack
# reads it:
#
#   packaging.cmake          (here, at configure time) CPack's settings and
#                            the scripts below
#   package-config.cmake     every timestamp the commit's time
#                            (SOURCE_DATE_EPOCH); the maintainer; the
#                            archive's static executable
#   source-date-epoch        the commit's time, written in by git archive
#                            (.gitattributes), for an export without git
#   package-documents.cmake  the README and licence in the archive; the
#                            copyright file and changelog.gz in the .deb
#   compress-man-pages.cmake man pages gzip -9 -n, as policy asks, with no
#                            timestamp
#   package-modes.cmake      0755 and 0644 in the tree whatever the umask
#   repack-archive.cmake     the archive packed again sorted, owned by root,
#                            stamped: CPack's follows the file system
#   deb-member-modes.cmake   0644 for the .deb's ar members, which CPack
#                            writes with the umask

set(MERVANTO_PACKAGE_CONTACT "" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"; whoever builds the package sets it")
if(MERVANTO_PACKAGE_CONTACT AND NOT MERVANTO_PACKAGE_CONTACT MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<> ]+>$")
  message(FATAL_ERROR "MERVANTO_PACKAGE_CONTACT is \"${MERVANTO_PACKAGE_CONTACT}\"; "
                      "it must read \"Name <address>\", such as \"Your Name <you@example.org>\"")
endif()
set(CPACK_PACKAGE_CONTACT "${MERVANTO_PACKAGE_CONTACT}")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Given a file, an offset and a count, mervanto writes that range of the
file's bytes to standard output as decimal numbers from 0 to 255, each
followed by one space, then -1; or, in their place, exactly one numbered
error message, such as '-5: Could not open file'. It writes no line break
and nothing to standard error, and exits with status 0 in every case: the
program that runs it reads the answer from the text alone. The manual
page, mervanto(1), gives the whole contract.")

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
