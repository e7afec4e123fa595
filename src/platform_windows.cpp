#include "platform.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <io.h>
// windows.h before the system headers that build on its types.
#include <windows.h>

#include <shellapi.h>
#include <winioctl.h>
#include <winternl.h>

namespace mervanto::platform {

namespace {

// Some network redirectors refuse single reads much larger than this; the
// count of a ReadFile is 32-bit in any case.
constexpr std::int64_t largestRead = std::int64_t{64} << 20;
constexpr std::size_t largestWrite = std::size_t{1} << 30;

// The longest path the system takes, in UTF-16 code units, terminator included.
constexpr std::size_t longestPath = 32768;

// The verbatim prefixes: a path after them reaches the file system as it is,
// without the MAX_PATH limit and without being normalised again.
constexpr std::wstring_view verbatimPrefix = L"\\\\?\\";
constexpr std::wstring_view verbatimUncPrefix = L"\\\\?\\UNC\\";

// A handle is a number the system hands out in the form of a pointer.
HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file); // NOLINT(performance-no-int-to-ptr)
}

bool isHighSurrogate(wchar_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(wchar_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isContinuationByte(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

// Calls put with each byte of text in WTF-8: UTF-8 that also carries an
// unpaired surrogate, as the three bytes UTF-8 would give its value, so that
// every name the system can hand over converts back to the same UTF-16.
template <typename Put> void forEachWtf8Byte(const wchar_t* text, Put put) {
  for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
    auto point = static_cast<std::uint32_t>(*unit);
    if (isHighSurrogate(unit[0]) && isLowSurrogate(unit[1])) {
      point =
          0x10000U + ((point - 0xD800U) << 10U) + (static_cast<std::uint32_t>(unit[1]) - 0xDC00U);
      ++unit;
    }
    if (point < 0x80U) {
      put(point);
    } else if (point < 0x800U) {
      put(0xC0U | point >> 6U);
      put(0x80U | (point & 0x3FU));
    } else if (point < 0x10000U) {
      put(0xE0U | point >> 12U);
      put(0x80U | (point >> 6U & 0x3FU));
      put(0x80U | (point & 0x3FU));
    } else {
      put(0xF0U | point >> 18U);
      put(0x80U | (point >> 12U & 0x3FU));
      put(0x80U | (point >> 6U & 0x3FU));
      put(0x80U | (point & 0x3FU));
    }
  }
}

std::size_t wtf8Length(const wchar_t* text) {
  std::size_t length = 0;
  forEachWtf8Byte(text, [&](std::uint32_t /*byte*/) { ++length; });
  return length;
}

// Writes text in WTF-8 and its terminator at out; returns the end.
char* writeWtf8(const wchar_t* text, char* out) {
  forEachWtf8Byte(text, [&](std::uint32_t byte) { *out++ = static_cast<char>(byte); });
  *out++ = '\0';
  return out;
}

// What a lead byte says of its sequence: its length (0 when it leads none),
// the smallest value that needs that length, and the value's bits it holds.
struct LeadByte {
  std::size_t length;
  std::uint32_t smallest;
  std::uint32_t bits;
};

LeadByte describeLead(unsigned char lead) {
  if (lead < 0x80U) {
    return {1, 0, lead};
  }
  if (lead >= 0xC2U && lead <= 0xDFU) {
    return {2, 0x80U, lead & 0x1FU};
  }
  if (lead >= 0xE0U && lead <= 0xEFU) {
    return {3, 0x800U, lead & 0x0FU};
  }
  if (lead >= 0xF0U && lead <= 0xF4U) {
    return {4, 0x10000U, lead & 0x07U};
  }
  return {0, 0, 0};
}

// One code point read from WTF-8; length 0 when the bytes are not WTF-8
// (a stray byte, a sequence cut short, a longer form than its value needs).
struct Decoded {
  std::uint32_t point;
  std::size_t length;
};

Decoded decodeWtf8(const unsigned char* bytes) {
  const LeadByte lead = describeLead(bytes[0]);
  std::uint32_t point = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    // The terminator is no continuation byte: nothing past it is read.
    if (!isContinuationByte(bytes[i])) {
      return {0, 0};
    }
    point = point << 6U | (bytes[i] & 0x3FU);
  }
  if (point < lead.smallest || point > 0x10FFFFU) {
    return {0, 0};
  }
  return {point, lead.length};
}

// Converts WTF-8 text back to the UTF-16 it came from, terminated, into out;
// false when it is not WTF-8 or does not fit.
bool toUtf16(const char* text, wchar_t* out, std::size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t used = 0;
  while (*bytes != 0) {
    const Decoded decoded = decodeWtf8(bytes);
    const std::size_t units = decoded.point < 0x10000U ? 1 : 2;
    if (decoded.length == 0 || units > capacity - 1 - used) {
      return false;
    }
    if (units == 1) {
      out[used++] = static_cast<wchar_t>(decoded.point);
    } else {
      const std::uint32_t offset = decoded.point - 0x10000U;
      out[used++] = static_cast<wchar_t>(0xD800U + (offset >> 10U));
      out[used++] = static_cast<wchar_t>(0xDC00U + (offset & 0x3FFU));
    }
    bytes += decoded.length;
  }
  out[used] = L'\0';
  return true;
}

// The UTF-16 name, its full path and the form that is opened: static, as the
// tool has one thread and opens one file, and too large for a small stack.
std::array<wchar_t, longestPath> wideName;
std::array<wchar_t, longestPath> fullPath;
std::array<wchar_t, longestPath> openPath;

bool startsWith(const wchar_t* text, std::wstring_view prefix) {
  return std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

// Puts prefix and then text into openPath; false when it does not fit.
bool composeOpenPath(std::wstring_view prefix, std::wstring_view text) {
  if (text.size() >= openPath.size() - prefix.size()) {
    return false;
  }
  std::copy(prefix.begin(), prefix.end(), openPath.begin());
  auto* const end = std::copy(text.begin(), text.end(), openPath.begin() + prefix.size());
  *end = L'\0';
  return true;
}

// Makes the name in wideName into the path that is opened. A name given in
// the verbatim form is opened as it is: that form says that nothing of it is
// to be read again, not even a dot or a space at its end. Any other name's
// full path is how any open reads it: the current directory and drive
// applied, `/` as `\`, `.` and `..` resolved, dots and spaces at the end of
// the name dropped, and a reserved name such as NUL or COM1 turned into its
// device, \\.\NUL. A drive or share path then gets the verbatim prefix, so
// that it opens whatever its length; device paths and verbatim ones that the
// full path gives are opened as they are.
bool makeOpenPath() {
  if (startsWith(wideName.data(), verbatimPrefix)) {
    return composeOpenPath({}, wideName.data());
  }
  const DWORD length = GetFullPathNameW(wideName.data(), static_cast<DWORD>(fullPath.size()),
                                        fullPath.data(), nullptr);
  if (length == 0 || length >= fullPath.size()) {
    return false;
  }
  const std::wstring_view full(fullPath.data(), length);
  if (startsWith(fullPath.data(), L"\\\\.\\") || startsWith(fullPath.data(), verbatimPrefix)) {
    return composeOpenPath({}, full);
  }
  if (startsWith(fullPath.data(), L"\\\\")) {
    return composeOpenPath(verbatimUncPrefix, full.substr(2));
  }
  return composeOpenPath(verbatimPrefix, full);
}

bool isNullDevice(HANDLE file) {
  IO_STATUS_BLOCK status{};
  FILE_FS_DEVICE_INFORMATION device{};
  const NTSTATUS result =
      NtQueryVolumeInformationFile(file, &status, &device, sizeof device, FileFsDeviceInformation);
  return NT_SUCCESS(result) && device.DeviceType == FILE_DEVICE_NULL;
}

// A file on a file system has an end of file to read up to, and the null
// device ends at once. Every other device and every pipe would make the reader
// wait: a console for its user, a port for its line, a pipe for its server.
// The open itself waits for none of them.
bool isLoadable(HANDLE file) {
  switch (GetFileType(file)) {
  case FILE_TYPE_DISK:
    return true;
  case FILE_TYPE_CHAR:
    return isNullDevice(file);
  default:
    return false;
  }
}

HANDLE standardOutput() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return output == INVALID_HANDLE_VALUE ? nullptr : output;
}

// The converted arguments, kept for the whole run.
std::unique_ptr<char[]> argumentText;
std::unique_ptr<const char*[]> argumentValues;
const char* const noArguments[] = {nullptr};

} // namespace

void prepareProcess() {
  // An open of a drive without a medium must fail, not wait on a dialog.
  static_cast<void>(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  // The tool writes with WriteFile, which translates nothing. The C runtime's
  // descriptor is set to binary as well, so that nothing written through it
  // could be translated either; only when it is open, since the runtime takes
  // a request on a closed one for a fatal invalid parameter.
  if (standardOutput() != nullptr) {
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
  }
}

// The C runtime's argv is the command line converted to the ANSI code page,
// which turns what it cannot represent into lookalikes (a fullwidth digit
// into a digit, a fullwidth quote into a quote, which can even change the
// count). The UTF-16 command line is what the caller passed.
Arguments takeArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return {0, noArguments};
  }
  const auto arguments = static_cast<std::size_t>(count);
  std::size_t textSize = 0;
  for (std::size_t i = 0; i < arguments; ++i) {
    textSize += wtf8Length(wide[i]) + 1;
  }
  argumentText.reset(new (std::nothrow) char[textSize]);
  argumentValues.reset(new (std::nothrow) const char*[arguments + 1]);
  if (!argumentText || !argumentValues) {
    static_cast<void>(LocalFree(wide));
    return {0, noArguments};
  }
  char* out = argumentText.get();
  for (std::size_t i = 0; i < arguments; ++i) {
    argumentValues[i] = out;
    out = writeWtf8(wide[i], out);
  }
  argumentValues[arguments] = nullptr;
  static_cast<void>(LocalFree(wide));
  return {count, argumentValues.get()};
}

FileHandle openLoadable(const char* name) {
  if (!toUtf16(name, wideName.data(), wideName.size()) || !makeOpenPath()) {
    return noFile;
  }
  const HANDLE file = CreateFileW(openPath.data(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return noFile;
  }
  if (!isLoadable(file)) {
    static_cast<void>(CloseHandle(file));
    return noFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

Extent extentOf(FileHandle file) {
  const HANDLE handle = handleOf(file);
  // The only device openLoadable lets through is the null device, which
  // has no bytes. A handle on a file system that has no size is no file in
  // it but a volume: a device, which without an end position does not load.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return {0, true};
  }
  LARGE_INTEGER size{};
  return GetFileSizeEx(handle, &size) != 0 ? Extent{size.QuadPart, false} : Extent{-1, true};
}

std::int64_t sizeNow(FileHandle file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(handleOf(file), &size) != 0 ? size.QuadPart : -1;
}

std::int64_t readUpTo(FileHandle file, unsigned char* buffer, std::int64_t size) {
  const HANDLE handle = handleOf(file);
  std::int64_t delivered = 0;
  while (delivered < size) {
    const auto request = static_cast<DWORD>(std::min(size - delivered, largestRead));
    DWORD got = 0;
    if (ReadFile(handle, buffer + delivered, request, &got, nullptr) == 0) {
      return -1;
    }
    if (got == 0) {
      break; // the end came early: the file is shorter than its end said
    }
    delivered += got;
  }
  return delivered;
}

void closeFile(FileHandle file) {
  // Nothing was written through the handle, so its close has nothing to report.
  static_cast<void>(CloseHandle(handleOf(file)));
}

// Windows gives large pages only to VirtualAlloc, with a privilege that the
// tool has no need for: the image is in ordinary pages.
unsigned char* allocateImage(std::size_t size) {
  // malloc(0) may be null; an empty file still needs a buffer to point at.
  return static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(size, 1)));
}

unsigned char* resizeImage(unsigned char* image, std::size_t size) {
  return static_cast<unsigned char*>(std::realloc(image, std::max<std::size_t>(size, 1)));
}

void releaseImage(unsigned char* image) {
  std::free(image);
}

bool writeAll(const char* text, std::size_t size) {
  const HANDLE output = standardOutput();
  if (output == nullptr) {
    return false;
  }
  // A pipe in non-blocking mode may take nothing of a write larger than its
  // free space, and says so by success (wine takes all of a write or none):
  // then smaller writes are tried, and with not even one byte taken, its
  // reader is waited for, as a blocking pipe would wait.
  std::size_t most = largestWrite;
  while (size > 0) {
    const auto request = static_cast<DWORD>(std::min(size, most));
    DWORD written = 0;
    if (WriteFile(output, text, request, &written, nullptr) == 0) {
      // Gone: ERROR_NO_DATA when the reader went away, ERROR_DISK_FULL, a
      // handle that does not write.
      return false;
    }
    if (written > 0) {
      text += written;
      size -= written;
      most = largestWrite;
    } else if (request > 1) {
      most = request / 2;
    } else {
      Sleep(1);
    }
  }
  return true;
}

} // namespace mervanto::platform
