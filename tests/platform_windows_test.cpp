// The parts of the Windows platform that only a test inside the process sees.

#include "platform.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace {

// The tool writes through WriteFile, which translates nothing; the C
// runtime's descriptor is binary too, so that nothing written through it
// could ever be translated either.
TEST(WindowsStandardOutput, IsBinaryOnceTheProcessIsPrepared) {
  mervanto::platform::prepareProcess();
  EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY);
}

} // namespace
