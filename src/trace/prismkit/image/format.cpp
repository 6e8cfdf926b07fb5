#include "trace/prismkit/image/format.h"

namespace prismkit {

BitImage::BitImage(std::uint64_t width, std::uint64_t height)
    : width_(width), height_(height), valid_bits_(width * height), words_((valid_bits_ + 63) / 64, 0) {}

BitImage BitImage::inverted() const {
  BitImage out = *this;
  for (std::uint64_t& w : out.words_) w = ~w;
  // Keep the bits past the end clear so whole-word scans never see phantom pixels.
  const std::uint64_t tail = valid_bits_ & 63;
  if (tail != 0 && !out.words_.empty()) out.words_.back() &= (std::uint64_t{1} << tail) - 1;
  return out;
}

bool BitImage::none() const {
  for (std::uint64_t w : words_) {
    if (w != 0) return false;
  }
  return true;
}

}  // namespace prismkit
