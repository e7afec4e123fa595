# CPack post-build script: packs the tar archive again with GNU tar, its
# entries sorted by name, owned by root and stamped with SOURCE_DATE_EPOCH
# (their modes are package-modes.cmake's).
# CPack's own archive lists them in the order the file system returns them,
# owned by whoever packed, so two builds of one commit would differ.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "repack-archive.cmake needs SOURCE_DATE_EPOCH (package-config.cmake sets it)")
endif()
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH parent)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)
execute_process(
  COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
          "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --directory "${parent}" "${top}"
  COMMAND gzip -9 -n
  OUTPUT_FILE "${CPACK_PACKAGE_FILES}"
  COMMAND_ERROR_IS_FATAL ANY)
