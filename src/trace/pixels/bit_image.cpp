/*
 * Does the word-level work of the packed mask: complementing, filling a bit range and finding the
 * ends of a run of set bits, with shifted all-ones masks for partial words.
 */
#include "trace/pixels/bit_image.h"

namespace pictaro::trace {

BitImage::BitImage(std::uint64_t width, std::uint64_t height)
    : width_(width),
      height_(height),
      valid_bits_(width * height),
      words_((valid_bits_ + 63) / 64, 0) {}

BitImage BitImage::inverted() const {
  BitImage out = *this;
  for (std::uint64_t& w : out.words_) w = ~w;
  // Keep the bits past the end clear so whole-word scans never see phantom pixels.
  const std::uint64_t tail = valid_bits_ & 63;
  // With 100 bits, tail is 36 and the last word keeps only its low 36 bits.
  if (tail != 0 && !out.words_.empty()) out.words_.back() &= (std::uint64_t{1} << tail) - 1;
  return out;
}

void BitImage::set_range(std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  const std::uint64_t first = begin >> 6;
  const std::uint64_t last = (end - 1) >> 6;
  // For begin 3 and end 10 in one word, head keeps bits 3 to 63 and tail bits 0 to 9, so bits 3 to
  // 9 are set.
  const std::uint64_t head = ~std::uint64_t{0} << (begin & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((end - 1) & 63));
  if (first == last) {
    words_[first] |= head & tail;
    return;
  }
  words_[first] |= head;
  for (std::uint64_t i = first + 1; i < last; ++i) words_[i] = ~std::uint64_t{0};
  words_[last] |= tail;
}

std::uint64_t BitImage::run_end(std::uint64_t index, std::uint64_t limit) const {
  std::uint64_t i = index;
  // Looks for the first clear bit at or after index; with bits 5 to 9 set and index 5 this returns
  // 10, one past the run.
  std::uint64_t w = ~words_[i >> 6] & (~std::uint64_t{0} << (i & 63));
  while (w == 0) {
    i = (i | 63) + 1;
    if (i >= limit) return limit;
    w = ~words_[i >> 6];
  }
  i = (i & ~std::uint64_t{63}) + static_cast<std::uint64_t>(__builtin_ctzll(w));
  return i < limit ? i : limit;
}

std::uint64_t BitImage::run_start(std::uint64_t index, std::uint64_t floor) const {
  // Clear bits at or below index, scanning downwards.
  std::uint64_t i = index;
  std::uint64_t w = ~words_[i >> 6] & (~std::uint64_t{0} >> (63 - (i & 63)));
  while (w == 0) {
    // Returns floor, without stepping below word zero, once the word just read starts at or below
    // it.
    if ((i & ~std::uint64_t{63}) <= floor) return floor;
    i = (i & ~std::uint64_t{63}) - 1;
    w = ~words_[i >> 6];
  }
  const std::uint64_t clear =
      (i & ~std::uint64_t{63}) + 63 - static_cast<std::uint64_t>(__builtin_clzll(w));
  // One past the highest clear bit: with bits 5 to 9 set and index 8, bit 4 is clear and 5 is
  // returned.
  return clear + 1 > floor ? clear + 1 : floor;
}

bool BitImage::none() const {
  for (std::uint64_t w : words_) {
    if (w != 0) return false;
  }
  return true;
}

}  // namespace pictaro::trace
