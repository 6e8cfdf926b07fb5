#pragma once

// One-bit masks. Pixel (x, y) is bit y * width + x of one packed vector, rows back to back with
// no padding, so a full-size picture costs width * height / 8 bytes.

#include <cstdint>
#include <vector>

namespace prismkit {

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

}  // namespace prismkit
