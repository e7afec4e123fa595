#include "loader.hpp"

#include "platform.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

namespace mervanto {

const char* fileName = nullptr;
ByteArray fileBuffer;
std::int32_t fileSize = 0;

namespace {

// Below this, a file fits in a few huge pages at most, and asking for them
// would cost a small run more than it saves.
constexpr std::int64_t hugePagesFrom = std::int64_t{4} << 20;

// Reads the open file whole into a new fileBuffer; false, with nothing
// allocated, when it has no end, is too large for the 32-bit count, cannot
// be given memory, or a read fails.
bool loadOpenFile(platform::FileHandle file) {
  // A size the 32-bit count cannot hold is refused whole rather than
  // truncated to a wrapped value.
  const std::int64_t end = platform::endPosition(file);
  if (end < 0 || end > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  const auto size = static_cast<std::size_t>(end);
  // malloc(0) may be null; an empty file still needs a buffer to point at.
  ByteArray buffer(static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(size, 1))));
  if (!buffer) {
    return false;
  }
  if (end >= hugePagesFrom) {
    platform::adviseHugePages(buffer.get(), size);
  }
  // A file that shrank, or a sysfs file whose end overstates its content,
  // delivers fewer bytes than its end promised; only those are the image.
  // A read that fails is another matter: the file could not be loaded.
  const std::int64_t delivered = platform::readUpTo(file, buffer.get(), end);
  if (delivered < 0) {
    return false;
  }
  fileBuffer = std::move(buffer);
  fileSize = static_cast<std::int32_t>(delivered);
  return true;
}

} // namespace

bool loadWholeFile() {
  const platform::FileHandle file = platform::openLoadable(fileName);
  if (file == platform::noFile) {
    return false;
  }
  const bool loaded = loadOpenFile(file);
  platform::closeFile(file);
  return loaded;
}

} // namespace mervanto
