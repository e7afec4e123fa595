#include "loader.hpp"

#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

namespace mervanto {

const char* fileName = nullptr;
std::unique_ptr<unsigned char[]> fileBuffer;
std::int32_t fileSize = 0;

namespace {

// Only types that open without waiting and whose end position is their
// length. A FIFO or socket would block the open until a peer appears, and a
// directory opens on Linux and reports a meaningless end position. Devices
// are kept: /dev/null and its kind report an end of 0 and so read as empty.
bool isLoadableType(const char* name) {
  std::error_code error;
  switch (std::filesystem::status(name, error).type()) {
  case std::filesystem::file_type::regular:
  case std::filesystem::file_type::character:
  case std::filesystem::file_type::block:
    return true;
  default:
    return false;
  }
}

} // namespace

bool loadWholeFile() {
  if (!isLoadableType(fileName)) {
    return false;
  }
  std::ifstream file(fileName, std::ios::in | std::ios::binary | std::ios::ate);
  if (!file.is_open()) {
    return false;
  }
  // A failed tell is -1; a size the 32-bit count cannot hold is refused
  // whole rather than truncated to a wrapped value.
  const std::streamoff end = file.tellg();
  if (end < 0 || end > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  const auto size = static_cast<std::streamsize>(end);
  fileBuffer.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  if (!fileBuffer) {
    return false;
  }
  file.seekg(0, std::ios::beg);
  file.read(reinterpret_cast<char*>(fileBuffer.get()), size);
  // A file that shrank, or a sysfs file whose end overstates its content,
  // delivers fewer bytes than its end promised; only those are the image.
  fileSize = static_cast<std::int32_t>(file.gcount());
  return true;
}

} // namespace mervanto
