# CPack pre-build script: packages carry their man pages compressed with
# gzip -9, as Debian's policy asks (-n keeps the timestamp out, so that the
# package is the same from one build to the next).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9 -n -f "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
