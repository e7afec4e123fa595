# Read by cpack once for each generator, before it packs.

# The packages' timestamps are the time of the last commit, so that two builds
# of one commit give the same bytes: SOURCE_DATE_EPOCH when whoever packs sets
# it, else the time that git archive wrote into source-date-epoch, else the
# commit time of the checkout. A tree with none of these (copied without its
# .git, or where git is missing) is packed with the time of packing, the same
# in every package of one cpack run, since the environment set here lasts.

# The commit time, in seconds, of the export or checkout that is being packed
# into out; or empty, and in why the reason there is none.
function(mervanto_commit_time out why)
  set(${out} "" PARENT_SCOPE)
  set(source "${CPACK_MERVANTO_SOURCE_DIR}")
  file(STRINGS "${source}/cmake/source-date-epoch" exported LIMIT_COUNT 1)
  if(exported MATCHES "^[0-9]+$")
    set(${out} "${exported}" PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS "${source}/.git")
    set(${why} "${source} has no git history, no .git, and is no export made by git archive" PARENT_SCOPE)
    return()
  endif()
  find_program(MERVANTO_GIT git)
  if(NOT MERVANTO_GIT)
    set(${why} "${source} is a git checkout, but no git program is installed to read its history "
               "(Debian: apt-get install git)" PARENT_SCOPE)
    return()
  endif()
  execute_process(
    COMMAND "${MERVANTO_GIT}" -C "${source}" log -1 --format=%ct
    OUTPUT_VARIABLE committed ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(committed MATCHES "^[0-9]+$")
    set(${out} "${committed}" PARENT_SCOPE)
  else()
    set(${why} "git log found no commit time in ${source}: ${error}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  mervanto_commit_time(epoch why)
  if(epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    message(WARNING "Neither SOURCE_DATE_EPOCH nor a commit time is known (${why}): the packages "
                    "carry the time they were made.")
    string(TIMESTAMP now "%s" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${now}")
  endif()
endif()

if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "The Debian package needs a maintainer: configure with "
                      "-DMERVANTO_PACKAGE_CONTACT=\"Name <address>\".")
endif()

# The archive holds the portable executable where one is built (packaging.cmake).
if(CPACK_GENERATOR STREQUAL "TGZ" AND CPACK_MERVANTO_ARCHIVE_PROJECTS)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_MERVANTO_ARCHIVE_PROJECTS}")
endif()
