// A read-only FUSE file system whose files fail reads at chosen offsets:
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

#include <sys/stat.h>

namespace {

const faulty::File* fileNamed(const char* path) {
  for (const faulty::File& file : faulty::files) {
    if (path[0] == '/' && std::strcmp(path + 1, file.name) == 0) {
      return &file;
    }
  }
  return nullptr;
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
  info->st_size = file->size;
  return 0;
}

int open(const char* path, fuse_file_info* fi) {
  if (fileNamed(path) == nullptr) {
    return -ENOENT;
  }
  fi->direct_io = 1;
  return 0;
}

int read(const char* path, char* out, std::size_t size, off_t offset, fuse_file_info* /*fi*/) {
  const faulty::File* file = fileNamed(path);
  if (file == nullptr) {
    return -ENOENT;
  }
  std::int64_t end = std::min<std::int64_t>(file->size, offset + static_cast<std::int64_t>(size));
  if (file->failAt >= offset && file->failAt < end) {
    if (file->failAt == offset) {
      return -file->error;
    }
    end = file->failAt;
  }
  for (std::int64_t at = offset; at < end; ++at) {
    out[at - offset] = static_cast<char>(faulty::byteAt(at));
  }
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
