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

// Puts the bytes from offset up to end at out, as faulty::byteAt gives
// them, but without a division for each: the 2 GiB file must serve quickly.
void fill(char* out, std::int64_t offset, std::int64_t end) {
  std::int64_t quotient = offset / 251;
  std::int64_t remainder = offset % 251;
  for (std::int64_t at = offset; at < end; ++at) {
    out[at - offset] = static_cast<char>((at * 131 + quotient) % 256);
    if (++remainder == 251) {
      remainder = 0;
      ++quotient;
    }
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
