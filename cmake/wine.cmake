# The tests of a Windows build run under wine, in a prefix of their own in the
# build tree, so that nothing lands in the user's ~/.wine, nor anywhere else
# in their home.
#
# The prefix is made once, while building, before the test executables are
# run to list their tests. The tests themselves need the fixture `wine`: a
# wine server and its services started for the whole run, away from the test
# runner's pipes, and stopped after it (see wine-server.cmake).
find_program(WINE wine REQUIRED)
find_program(WINEBOOT wineboot REQUIRED)
find_program(WINESERVER wineserver REQUIRED)

set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
# Everything run under wine has this environment:
# - wine's own messages off: the tests read standard error, and it must be
#   empty;
# - a UTF-8 locale, whatever the caller's: wine converts file names between
#   Windows and the system through the locale's character set, and without
#   one the tests' Unicode names cannot be opened;
# - no menu builder, which would write the prefix's start menu as menus,
#   desktop entries and MIME types into the user's home.
set(wine_environment WINEPREFIX=${wine_prefix} WINEDEBUG=-all LC_ALL=C.UTF-8
                     WINEDLLOVERRIDES=winemenubuilder.exe=)
# wine-start.sh starts a program again when wine could not start it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${wine_environment} sh
                                  ${CMAKE_CURRENT_LIST_DIR}/wine-start.sh ${WINE})

# Without its .NET and HTML runtimes either, which the tests do not use and
# whose installers would be looked for.
add_custom_command(
  OUTPUT ${wine_prefix}/system.reg
  COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="
          ${WINEBOOT} -i
  COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} ${WINESERVER} -w
  COMMENT "Creating the wine prefix for the tests"
  VERBATIM)
# Wine serves a share \\server\share from dosdevices/unc/server/share in its
# prefix. The tests' prefix serves \\localhost\C$ as drive C:, the share by
# which Windows serves a drive to its administrators, for the names on a
# share. The server's directory stands for the share in the build: a link's
# own time is not what the build sees, but its target's.
set(wine_server_directory ${wine_prefix}/dosdevices/unc/localhost)
add_custom_command(
  OUTPUT ${wine_server_directory}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${wine_server_directory}
  COMMAND ${CMAKE_COMMAND} -E create_symlink ../../c: ${wine_server_directory}/c$
  DEPENDS ${wine_prefix}/system.reg
  COMMENT "Serving drive C: as the share \\\\localhost\\C$ in the wine prefix"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS ${wine_prefix}/system.reg ${wine_server_directory})

set(wine_server_script ${CMAKE_CURRENT_LIST_DIR}/wine-server.cmake)
foreach(action IN ITEMS start stop)
  add_test(NAME wine_server_${action}
           COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} ${CMAKE_COMMAND} -DWINE=${WINE}
                   -DWINESERVER=${WINESERVER} -DACTION=${action} -P ${wine_server_script})
endforeach()
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
