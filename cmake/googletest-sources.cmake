# The system's GoogleTest is built for the build machine, so a cross build
# builds it for the target from the sources that Debian ships in
# /usr/src/googletest (the package googletest, which libgtest-dev brings).
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest's sources, built for the target when cross-compiling")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "A cross build of the test suite needs GoogleTest's sources in "
                      "${GOOGLETEST_SOURCE_DIR} (Debian: apt-get install googletest), or "
                      "configure with -DBUILD_TESTING=OFF to build the tool alone.")
endif()
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
