#include "loader.hpp"

#include "platform.hpp"

#include <algorithm>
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

// The most bytes the 32-bit count holds; a larger file is refused whole.
constexpr std::int64_t largestImage = std::numeric_limits<std::int32_t>::max();

// The most loads of a file that changes under them: a change is one moment,
// and a file that changes under every load has no version that stays long
// enough to be read.
constexpr int maxLoadCount = 3;

// The first read of a file whose size says 0 asks for this much. Some of
// those give their whole content to the first read and nothing to a second
// (the values of /proc/sys, a few hundred bytes at most), so it is far more
// than any of them holds; yet it fits where a small file's image would, so
// that an empty file needs no more memory than that. An image never grows by
// less.
constexpr std::int64_t firstReadSizeBytes = std::int64_t{32} << 10;

enum class Outcome { loaded, failed, changed };

// An image being read: its memory, how many bytes that holds and how many of
// them the file has filled.
struct Image {
  ByteArray bytes;
  std::int64_t capacity = 0;
  std::int64_t filled = 0;
};

// Gives image room for capacity bytes, keeping what it holds.
bool grow(Image& image, std::int64_t capacity) {
  unsigned char* const held = image.bytes.release();
  unsigned char* const moved = platform::resizeImage(held, static_cast<std::size_t>(capacity));
  image.bytes.reset(moved != nullptr ? moved : held);
  if (moved == nullptr) {
    return false;
  }
  image.capacity = capacity;
  return true;
}

// Reads the file from its current position to its end of file into image,
// growing it while more arrives; false when a read fails, the file holds
// more than largestImage bytes, or memory for them cannot be had.
bool readToEndOfFile(platform::FileHandle file, Image& image) {
  for (;;) {
    const std::int64_t got =
        platform::readUpTo(file, image.bytes.get() + image.filled, image.capacity - image.filled);
    if (got < 0) {
      return false;
    }
    image.filled += got;
    if (image.filled < image.capacity) {
      return true; // the end of file came first
    }
    // A size may understate the content (a FUSE file says what its server
    // likes, a file grows): only a read that gives nothing ends the file. A
    // file whose size is right pays that one read of a byte, and no image
    // larger than itself.
    unsigned char next = 0;
    const std::int64_t more = platform::readUpTo(file, &next, 1);
    if (more <= 0) {
      return more == 0;
    }
    // Never more than the largest image is held, however long the file.
    if (image.filled == largestImage ||
        !grow(image, std::min(largestImage, std::max(image.capacity * 2, firstReadSizeBytes)))) {
      return false;
    }
    image.bytes[static_cast<std::size_t>(image.filled++)] = next;
  }
}

// Whether length bytes, read from the file while its state went from before
// to after, are a length it had. A file the system shows no change of gives
// what its reads gave, whatever its size says: a pseudo file's says nothing
// of its content (sysfs says 4096 of a few bytes, /proc/sys says 0). Once a
// change shows, only the size it had before or after the read is one: a file
// cut and grown back under the read, or appended to and cut, may have met
// its end of file at any length between.
bool isALengthItHad(const platform::FileState& before, const platform::FileState& after,
                    std::int64_t length) {
  return before == after || length == before.size || length == after.size;
}

// Reads the file into image, which has room for what its size said; changed
// when what was read is not known to be a length the file had.
Outcome readFile(platform::FileHandle file, Image& image) {
  const platform::FileState before = platform::stateOf(file);
  if (before.size < 0 || !readToEndOfFile(file, image)) {
    return Outcome::failed;
  }
  const platform::FileState after = platform::stateOf(file);
  if (after.size < 0) {
    return Outcome::failed;
  }
  return isALengthItHad(before, after, image.filled) ? Outcome::loaded : Outcome::changed;
}

// Reads a device's first image.capacity bytes, or fewer when its reads end
// sooner: it has no end of file to read to, and some would never give one
// (/dev/zero).
Outcome readDevice(platform::FileHandle file, Image& image) {
  const std::int64_t delivered = platform::readUpTo(file, image.bytes.get(), image.capacity);
  if (delivered < 0) {
    return Outcome::failed;
  }
  image.filled = delivered;
  return Outcome::loaded;
}

// Reads the open file into fileBuffer and fileSize; allocates nothing unless
// it is loaded.
Outcome loadOpenFile(platform::FileHandle file) {
  // A size the 32-bit count cannot hold is refused whole rather than
  // truncated to a wrapped value.
  const platform::Extent extent = platform::extentOf(file);
  if (extent.size < 0 || extent.size > largestImage) {
    return Outcome::failed;
  }
  // Not new[]: the runtime's non-throwing new throws and catches inside, and
  // when memory is so short that even that exception cannot be had, it
  // aborts. The platform's allocation says nullptr.
  Image image;
  image.capacity = extent.size == 0 && !extent.isDevice ? firstReadSizeBytes : extent.size;
  image.bytes.reset(platform::allocateImage(static_cast<std::size_t>(image.capacity)));
  if (!image.bytes) {
    return Outcome::failed;
  }
  const Outcome outcome = extent.isDevice ? readDevice(file, image) : readFile(file, image);
  if (outcome == Outcome::loaded) {
    fileBuffer = std::move(image.bytes);
    fileSize = static_cast<std::int32_t>(image.filled);
  }
  return outcome;
}

} // namespace

bool loadWholeFile() {
  for (int load = 0; load < maxLoadCount; ++load) {
    // Opened again for each load: what the name names now is the file.
    const platform::FileHandle file = platform::openLoadable(fileName);
    if (file == platform::noFile) {
      return false;
    }
    const Outcome outcome = loadOpenFile(file);
    platform::closeFile(file);
    if (outcome != Outcome::changed) {
      return outcome == Outcome::loaded;
    }
  }
  return false;
}

} // namespace mervanto
