# CPack pre-build script: adds the documents each package carries to the tree
# it is about to pack. The archive gets the README and the licence at its top,
# beside bin/ and share/; the Debian package gets the licence as a
# machine-readable copyright file and the changelog made from CHANGELOG.md,
# in /usr/share/doc/mervanto. (package-modes.cmake gives them their modes.)

set(source "${CPACK_MERVANTO_SOURCE_DIR}")

# Lines of TEXT as a list; a semicolon in the text survives as SEMICOLON.
string(UUID SEMICOLON NAMESPACE 00000000-0000-0000-0000-000000000000 NAME semicolon TYPE SHA1)
function(split_lines text out)
  string(REPLACE ";" "${SEMICOLON}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The licence in the machine-readable copyright format: the copyright line
# and the licence text come from LICENSE, so that the two cannot disagree.
function(debian_copyright out)
  file(READ "${source}/LICENSE" licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the licence text")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out}
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Comment: The MIT licence, which this format calls Expat.

Files: *
Copyright: ${holders}
License: Expat
 ${text}
"
      PARENT_SCOPE)
endfunction()

# The date of a release, YYYY-MM-DD, as a changelog's trailer writes it.
function(rfc2822_date day out)
  execute_process(
    COMMAND date -u -R -d "${day}"
    OUTPUT_VARIABLE date
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

# CHANGELOG.md as a native package's changelog: each "## VERSION - DATE"
# heading is an entry, each "- " item a "* " item, signed by the maintainer.
function(debian_changelog out)
  file(READ "${source}/CHANGELOG.md" markdown)
  split_lines("${markdown}" lines)
  set(changelog "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
      set(version "${CMAKE_MATCH_1}")
      rfc2822_date("${CMAKE_MATCH_2}" date)
      if(NOT newest)
        set(newest "${version}")
      endif()
      string(APPEND changelog "${trailer}${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${CPACK_PACKAGE_CONTACT}  ${date}\n\n")
    elseif(NOT newest OR line STREQUAL "")
      # The title and the introduction before the first release, and blank lines.
    elseif(line MATCHES "^- (.+)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  ([^ ].*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "CHANGELOG.md: a release holds only \"- \" items and their "
                          "continuation lines indented by two spaces, not \"${line}\"")
    endif()
  endforeach()
  if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest release is \"${newest}\", "
                        "but the package is version ${CPACK_PACKAGE_VERSION}")
  endif()
  string(REGEX REPLACE "\n+$" "\n" changelog "${changelog}${trailer}")
  string(REPLACE "${SEMICOLON}" ";" changelog "${changelog}")
  set(${out} "${changelog}" PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${doc}")
  debian_copyright(copyright)
  file(WRITE "${doc}/copyright" "${copyright}")
  debian_changelog(changelog)
  file(WRITE "${doc}/changelog" "${changelog}")
  execute_process(COMMAND gzip -9 -n -f "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
else()
  foreach(name IN ITEMS README.md LICENSE)
    file(COPY_FILE "${source}/${name}" "${CPACK_TEMPORARY_DIRECTORY}/${name}")
  endforeach()
endif()
