#include "loader.hpp"

#include "platform.hpp"

#include <limits>
#include <utility>

namespace mervanto {

void ReleaseBytes::operator()(unsigned char* bytes) const noexcept {
  platform::releaseImage(bytes);
}

const char* fileName = nullptr;
ByteArray fileBuffer;
std::int32_t fileSize = 0;

namespace {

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
  // Not new[]: the runtime's non-throwing new throws and catches inside, and
  // when memory is so short that even that exception cannot be had, it
  // aborts. The platform's allocation says nullptr.
  ByteArray buffer(platform::allocateImage(static_cast<std::size_t>(end)));
  if (!buffer) {
    return false;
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
