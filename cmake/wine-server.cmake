# Starts (ACTION=start) or stops (ACTION=stop) the wine server of the prefix
# that the environment names (wine.cmake's wine_environment) for a test run,
# with WINE for the prefix's services.
#
# Wine's services (services.exe, winedevice.exe, ...) start with the first
# program that runs and live as long as the server, with that program's
# standard streams: started by a test, they would hold the test runner's
# pipes open until the server ends. So the server is started persistent, and
# its services by a program whose streams lead nowhere.
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)

# Whatever runs in the prefix is ended, and its server waited for, so that a
# server left by the build or by an earlier run cannot take the new one's place.
execute_process(COMMAND ${WINESERVER} -k ${quiet})
execute_process(COMMAND ${WINESERVER} -w ${quiet})
if(ACTION STREQUAL "start")
  execute_process(COMMAND ${WINESERVER} -p ${quiet} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WINE} cmd.exe /c exit ${quiet} COMMAND_ERROR_IS_FATAL ANY)
endif()
