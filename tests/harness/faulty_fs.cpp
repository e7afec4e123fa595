// A read-only FUSE file system whose files fail reads at chosen offsets, or
// report sizes other than what they hold:
//
//   faulty_fs MOUNTPOINT
//
// It runs in the foreground until it is sent SIGTERM or unmounted. Direct
// I/O sends every read here, so no page cache hides a failure.

#define FUSE_USE_VERSION 31

#include "faulty_files.hpp"

#include <fuse.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// For each open, by its handle, whether a read that fails once has failed.
std::vector<bool> failedOnOpen;

const faulty::File* fileNamed(const char* path) {
  if (path[0] != '/') {
    return nullptr;
  }
  for (const faulty::File& file : faulty::files) {
    if (std::strcmp(path + 1, file.name) == 0) {
      return &file;
    }
  }
  return std::strcmp(path + 1, faulty::endless.name) == 0 ? &faulty::endless : nullptr;
}

// byteAt repeats every 251 * 256 bytes: offset * 131 goes round 256 times in
// that span, and offset / 251 grows by 256. Two periods of it, so that any
// stretch of up to one period is one copy.
constexpr std::int64_t periodBytes = std::int64_t{251} * 256;

const std::vector<char>& twoPeriods() {
  static const std::vector<char> bytes = [] {
    std::vector<char> made(2 * periodBytes);
    for (std::int64_t at = 0; at < 2 * periodBytes; ++at) {
      made[static_cast<std::size_t>(at)] = static_cast<char>(faulty::byteAt(at));
    }
    return made;
  }();
  return bytes;
}

// Puts the bytes from offset up to end at out, as faulty::byteAt gives them,
// by copies from twoPeriods: the 2 GiB file must serve quickly, in a
// sanitizer's build too.
void fill(char* out, std::int64_t offset, std::int64_t end) {
  const std::vector<char>& pattern = twoPeriods();
  for (std::int64_t at = offset; at < end;) {
    const std::int64_t count = std::min(end - at, periodBytes);
    std::memcpy(out + (at - offset), pattern.data() + at % periodBytes,
                static_cast<std::size_t>(count));
    at += count;
  }
}

void* init(fuse_conn_info* /*connection*/, fuse_config* config) {
  config->direct_io = 1;
  config->kernel_cache = 0;
  return nullptr;
}

int getattr(const char* path, struct stat* info, fuse_file_info* /*fi*/) {
  *info = {};
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0555;
    info->st_nlink = 2;
    return 0;
  }
  const faulty::File* file = fileNamed(path);
  if (file == nullptr) {
    return -ENOENT;
  }
  info->st_mode = S_IFREG | 0444;
  info->st_nlink = 1;
  info->st_size = file->reported;
  return 0;
}

int open(const char* path, fuse_file_info* fi) {
  if (fileNamed(path) == nullptr) {
    return -ENOENT;
  }
  fi->direct_io = 1;
  fi->fh = failedOnOpen.size();
  failedOnOpen.push_back(false);
  return 0;
}

int read(const char* path, char* out, std::size_t size, off_t offset, fuse_file_info* fi) {
  const faulty::File* file = fileNamed(path);
  if (file == nullptr) {
    return -ENOENT;
  }
  std::int64_t end = std::min<std::int64_t>(file->size, offset + static_cast<std::int64_t>(size));
  const bool failing = !file->failsOnce || !failedOnOpen[fi->fh];
  if (failing && file->failAt >= offset && file->failAt < end) {
    if (file->failAt == offset) {
      failedOnOpen[fi->fh] = true;
      return -file->error;
    }
    end = file->failAt;
  }
  fill(out, offset, end);
  return static_cast<int>(std::max<std::int64_t>(end - offset, 0));
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  fuse_operations operations{};
  operations.init = init;
  operations.getattr = getattr;
  operations.open = open;
  operations.read = read;
  std::string program = argv[0];
  std::string foreground = "-f";
  std::string singleThreaded = "-s";
  std::string mountPoint = argv[1];
  char* fuseArgs[] = {program.data(), foreground.data(), singleThreaded.data(), mountPoint.data(),
                      nullptr};
  return fuse_main(4, fuseArgs, &operations, nullptr);
}
