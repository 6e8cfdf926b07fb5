/*
 * Encodes bytes as base64 text in one pass into a string sized in advance. Each group of three
 * bytes becomes four characters, and a tail of one or two bytes still fills four, ending in
 * padding.
 */
#include "imaging/base64.h"

namespace pictaro::imaging {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Example: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and an empty input gives an empty
  // string.
  text.resize((bytes.size() + 2) / 3 * 4);
  char* out = text.data();
  std::size_t i = 0;
  // Whole groups of three bytes first; the tail is padded with "=".
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *out++ = ALPHABET[(group >> 18) & 63];
    *out++ = ALPHABET[(group >> 12) & 63];
    *out++ = ALPHABET[(group >> 6) & 63];
    *out++ = ALPHABET[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    *out++ = ALPHABET[(group >> 18) & 63];
    *out++ = ALPHABET[(group >> 12) & 63];
    *out++ = rest == 2 ? ALPHABET[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return text;
}

}  // namespace pictaro::imaging
