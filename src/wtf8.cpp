#include "wtf8.hpp"

#include <cstdint>

namespace mervanto::wtf8 {

namespace {

bool isHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800U && unit <= 0xDBFFU;
}

bool isLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00U && unit <= 0xDFFFU;
}

bool isContinuationByte(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

// Calls put with each byte of text in WTF-8; a surrogate pair is one code
// point, an unpaired surrogate a point of its own.
template <typename Put> void forEachByte(const char16_t* text, Put put) {
  for (const char16_t* unit = text; *unit != u'\0'; ++unit) {
    std::uint32_t point = unit[0];
    if (isHighSurrogate(unit[0]) && isLowSurrogate(unit[1])) {
      point = 0x10000U + ((point - 0xD800U) << 10U) + (std::uint32_t{unit[1]} - 0xDC00U);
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

// One code point read from WTF-8; length 0 when the bytes are not WTF-8.
struct Decoded {
  std::uint32_t point;
  std::size_t length;
};

Decoded decodePoint(const unsigned char* bytes) {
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

} // namespace

std::size_t encodedLength(const char16_t* text) {
  std::size_t length = 0;
  forEachByte(text, [&](std::uint32_t /*byte*/) { ++length; });
  return length;
}

char* encode(const char16_t* text, char* out) {
  forEachByte(text, [&](std::uint32_t byte) { *out++ = static_cast<char>(byte); });
  *out++ = '\0';
  return out;
}

std::size_t encodedSize(const char16_t* const* texts, std::size_t count) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    size += encodedLength(texts[i]) + 1;
  }
  return size;
}

char* encodeAll(const char16_t* const* texts, std::size_t count, char* out, const char** values) {
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = out;
    out = encode(texts[i], out);
  }
  values[count] = nullptr;
  return out;
}

bool decode(const char* text, char16_t* out, std::size_t capacity) {
  if (capacity == 0) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t used = 0;
  bool afterHighSurrogate = false;
  while (*bytes != 0) {
    const Decoded decoded = decodePoint(bytes);
    const std::size_t units = decoded.point < 0x10000U ? 1 : 2;
    // A pair has one form, the four bytes of its code point; as two
    // surrogates it would be a second spelling of the same name.
    const bool splitPair = afterHighSurrogate && isLowSurrogate(decoded.point);
    if (decoded.length == 0 || splitPair || units > capacity - 1 - used) {
      return false;
    }
    if (units == 1) {
      out[used++] = static_cast<char16_t>(decoded.point);
    } else {
      const std::uint32_t offset = decoded.point - 0x10000U;
      out[used++] = static_cast<char16_t>(0xD800U + (offset >> 10U));
      out[used++] = static_cast<char16_t>(0xDC00U + (offset & 0x3FFU));
    }
    afterHighSurrogate = isHighSurrogate(decoded.point);
    bytes += decoded.length;
  }
  out[used] = u'\0';
  return true;
}

} // namespace mervanto::wtf8
