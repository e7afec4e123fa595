# CPack post-build script: gives the members of the Debian package's ar
# archive (debian-binary, control.tar.gz, data.tar.gz) the mode 0644.
# CPack writes them with the modes of the files it made for them, which the
# umask of whoever packs sets, so under umask 077 the package would differ
# in these bytes alone. Each member's header is 60 bytes of text: name (16),
# time (12), owner (6), group (6), mode in octal (8), size (10), "`\n"; the
# member's bytes follow, padded to an even count.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${package}" size)
  set(offset 8) # after "!<arch>\n"
  while(offset LESS size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(LENGTH "${header}" header_length)
    string(SUBSTRING "${header}" 58 -1 header_end)
    if(NOT header_length EQUAL 60 OR NOT header_end STREQUAL "`\n")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    math(EXPR mode_offset "${offset} + 40")
    execute_process(
      COMMAND printf "%-8s" 100644
      COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
