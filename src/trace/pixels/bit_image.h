#pragma once

// One-bit masks. Pixel (x, y) is bit y * width + x of one packed vector, rows back to back with
// no padding, so a full-size picture costs width * height / 8 bytes.

#include <cstdint>
#include <vector>

namespace pictaro::trace {

class BitImage {
 public:
  BitImage() = default;
  // Every bit starts clear.
  BitImage(std::uint64_t width, std::uint64_t height);

  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::uint64_t valid_bits() const { return valid_bits_; }

  // Callers only ask for pixels inside the image.
  bool bit_at(std::uint64_t x, std::uint64_t y) const { return bit(y * width_ + x); }
  void set_bit(std::uint64_t x, std::uint64_t y, bool on) { set(y * width_ + x, on); }

  // The same by bit index (y * width + x).
  bool bit(std::uint64_t index) const { return (words_[index >> 6] >> (index & 63)) & 1u; }
  void set(std::uint64_t index, bool on) {
    const std::uint64_t mask = std::uint64_t{1} << (index & 63);
    if (on) {
      words_[index >> 6] |= mask;
    } else {
      words_[index >> 6] &= ~mask;
    }
  }

  // Replaces the 64 pixels of word `index` (bits 64 * index to 64 * index + 63, the lowest bit
  // first) at once; bits past valid_bits must be clear.
  void set_word(std::uint64_t index, std::uint64_t bits) { words_[index] = bits; }

  // Sets bits [begin, end).
  void set_range(std::uint64_t begin, std::uint64_t end);

  // The end of the run of set bits that starts at or before index (which is set), looking no
  // further than limit; and its start, looking no further back than floor.
  std::uint64_t run_end(std::uint64_t index, std::uint64_t limit) const;
  std::uint64_t run_start(std::uint64_t index, std::uint64_t floor) const;

  // Calls visit(start, end) for every run of set bits among bits [from, from + count), with
  // start and end relative to from. Works a word at a time.
  template <class Visit>
  void for_each_run(std::uint64_t from, std::uint64_t count, Visit visit) const {
    const std::uint64_t limit = from + count;
    std::uint64_t i = from;
    while (i < limit) {
      std::uint64_t w = words_[i >> 6] & (~std::uint64_t{0} << (i & 63));
      while (w == 0) {
        i = (i | 63) + 1;
        if (i >= limit) return;
        w = words_[i >> 6];
      }
      i = (i & ~std::uint64_t{63}) + static_cast<std::uint64_t>(__builtin_ctzll(w));
      if (i >= limit) return;
      const std::uint64_t start = i;
      i = run_end(i, limit);
      visit(start - from, i - from);
    }
  }

  // A new image of the same size with every pixel complemented.
  BitImage inverted() const;

  // True when no bit is set.
  bool none() const;

  // Raw storage for scans that read 64 pixels at a time. Bits past valid_bits are always clear.
  const std::vector<std::uint64_t>& words() const { return words_; }

 private:
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::uint64_t valid_bits_ = 0;
  std::vector<std::uint64_t> words_;
};

}  // namespace pictaro::trace
