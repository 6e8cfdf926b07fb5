/*
 * Checks text against strict UTF-8 and makes a copy that can always be shown. Both walk the text
 * one sequence at a time with sequence_length, which gives the byte count of the sequence at a
 * position, or 0 when it is malformed. The display copy swaps each malformed byte for the
 * replacement and steps one byte, so decoding resumes at the very next byte.
 */
#include "convert/utf8.h"

#include <cstddef>
#include <cstdint>

namespace pictaro::convert {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[at], or 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is malformed, so nothing past text is read.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Example: bytes C0 80 decode to code 0 in two bytes, which is overlong and rejected.
  const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                        (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string to_display_text(std::string_view text) {
  // Valid text is returned as a single copy, without the byte-by-byte rebuild.
  if (valid_utf8(text)) return std::string(text);
  std::string shown;
  shown.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      shown += REPLACEMENT;
      // Stray continuation bytes have no valid lead, so each one becomes its own replacement.
      ++at;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

}  // namespace pictaro::convert
