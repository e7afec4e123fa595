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

// A file cut short while it is read is loaded again, up to this many loads
// in all: a cut is one moment, and a file cut again and again has no version
// that stays long enough to be read.
constexpr int loadsOfAFileCutShort = 3;

// How much the first read of a file whose size says 0 takes. Some of those
// give their whole content to the first read and nothing to a second (the
// values of /proc/sys, a few hundred bytes at most), so it is far more than
// any of them holds; yet it fits where a small file's image would, so that
// an empty file needs no more memory than that. An image never grows by less.
constexpr std::int64_t readOfAnUnsizedFile = std::int64_t{32} << 10;

enum class Outcome { loaded, failed, cutShort };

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
        !grow(image, std::min(largestImage, std::max(image.capacity * 2, readOfAnUnsizedFile)))) {
      return false;
    }
    image.bytes[static_cast<std::size_t>(image.filled++)] = next;
  }
}

// Reads a file whose size said size into image, which has room for that.
Outcome readFile(platform::FileHandle file, std::int64_t size, Image& image) {
  if (!readToEndOfFile(file, image)) {
    return Outcome::failed;
  }
  // Fewer bytes than the size promised: either the file says more than it
  // holds, and still says so (sysfs says 4096 of a few bytes), or it was cut
  // short under the read, and what was read is a length that no version of
  // it had.
  if (image.filled < size) {
    const std::int64_t sizeAfter = platform::sizeNow(file);
    if (sizeAfter < 0) {
      return Outcome::failed;
    }
    if (sizeAfter != size) {
      return Outcome::cutShort;
    }
  }
  return Outcome::loaded;
}

// A device's content is its first end bytes, or fewer when its reads end
// sooner; reading on would never end for some (/dev/zero).
Outcome readDevice(platform::FileHandle file, Image& image) {
  const std::int64_t delivered = platform::readUpTo(file, image.bytes.get(), image.capacity);
  if (delivered < 0) {
    return Outcome::failed;
  }
  image.filled = delivered;
  return Outcome::loaded;
}

// Reads the open file whole into fileBuffer and fileSize, or allocates
// nothing when it is too large for the 32-bit count, cannot be given memory,
// a read fails, or it was cut short under the read.
Outcome loadOpenFile(platform::FileHandle file) {
  // A size the 32-bit count cannot hold is refused whole rather than
  // truncated to a wrapped value.
  const platform::Extent extent = platform::extentOf(file);
  if (extent.end < 0 || extent.end > largestImage) {
    return Outcome::failed;
  }
  // Not new[]: the runtime's non-throwing new throws and catches inside, and
  // when memory is so short that even that exception cannot be had, it
  // aborts. The platform's allocation says nullptr.
  Image image;
  image.capacity = extent.end == 0 && !extent.isDevice ? readOfAnUnsizedFile : extent.end;
  image.bytes.reset(platform::allocateImage(static_cast<std::size_t>(image.capacity)));
  if (!image.bytes) {
    return Outcome::failed;
  }
  const Outcome outcome =
      extent.isDevice ? readDevice(file, image) : readFile(file, extent.end, image);
  if (outcome == Outcome::loaded) {
    fileBuffer = std::move(image.bytes);
    fileSize = static_cast<std::int32_t>(image.filled);
  }
  return outcome;
}

} // namespace

bool loadWholeFile() {
  for (int load = 0; load < loadsOfAFileCutShort; ++load) {
    // Opened again for each load: what the name names now is the file.
    const platform::FileHandle file = platform::openLoadable(fileName);
    if (file == platform::noFile) {
      return false;
    }
    const Outcome outcome = loadOpenFile(file);
    platform::closeFile(file);
    if (outcome != Outcome::cutShort) {
      return outcome == Outcome::loaded;
    }
  }
  return false;
}

} // namespace mervanto
