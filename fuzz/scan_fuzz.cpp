// The number scan against a reference written from its rules: white space,
// an optional sign, at least one digit, the rest ignored, and saturation at
// the 32-bit limits.

#include "driver.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool isScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<std::int32_t> referenceScan(const char* text) {
  while (isScanSpace(*text)) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') {
    ++text;
  }
  if (!isDigit(*text)) {
    return std::nullopt;
  }
  // Past 2^31 the value saturates either way; stop growing there.
  constexpr std::int64_t maxMagnitude = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; isDigit(*text); ++text) {
    magnitude = std::min(maxMagnitude, magnitude * 10 + (*text - '0'));
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (mervanto::scanInt32(text.c_str()) != referenceScan(text.c_str())) {
    std::abort();
  }
  return 0;
}
