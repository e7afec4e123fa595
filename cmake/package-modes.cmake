# CPack pre-build script, run last: gives everything in the tree about to be
# packed the mode a package wants, whatever the umask of whoever built and
# packed it: directories 0755, executables 0755, other files 0644. CPack makes
# the tree's directories with the umask, so under umask 077 they would be
# 0700, and the packages would differ from one builder to the next.
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries ITEMS "${CPACK_TEMPORARY_DIRECTORY}")
  if(IS_SYMLINK "${entry}")
    # Left alone: a change of its mode would change its target's.
  elseif(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS ${executable})
  else()
    execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
    if(not_executable)
      file(CHMOD "${entry}" PERMISSIONS ${readable})
    else()
      file(CHMOD "${entry}" PERMISSIONS ${executable})
    endif()
  endif()
endforeach()
