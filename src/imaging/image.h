#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "imaging/pixel_buffer.h"

namespace pictaro::imaging {

enum class ChannelLayout { grey, grey_alpha, rgb, rgba };
enum class SampleType { u8, u16, f32 };

constexpr unsigned channel_count(ChannelLayout layout) {
  switch (layout) {
    case ChannelLayout::grey:
      return 1;
    case ChannelLayout::grey_alpha:
      return 2;
    case ChannelLayout::rgb:
      return 3;
    case ChannelLayout::rgba:
      return 4;
  }
  return 0;
}

constexpr bool has_alpha(ChannelLayout layout) {
  return layout == ChannelLayout::grey_alpha || layout == ChannelLayout::rgba;
}

constexpr std::size_t sample_bytes(SampleType type) {
  switch (type) {
    case SampleType::u8:
      return 1;
    case SampleType::u16:
      return 2;
    case SampleType::f32:
      return 4;
  }
  return 0;
}

// A decoded picture: interleaved samples, row-major, top row first, no row padding.
// The image owns its samples; move it into whatever consumes it.
class Image {
 public:
  Image() = default;

  // Allocates zeroed samples. Callers that take sizes from a file check them against the
  // allocation limit first (see decoded_bytes), so this never sees hostile dimensions.
  Image(std::uint32_t width, std::uint32_t height, ChannelLayout layout, SampleType type)
      : width_(width), height_(height), layout_(layout), type_(type) {
    const std::size_t count = sample_count();
    switch (type) {
      case SampleType::u8:
        samples_ = PixelVector<std::uint8_t>(count);
        break;
      case SampleType::u16:
        samples_ = PixelVector<std::uint16_t>(count);
        break;
      case SampleType::f32:
        samples_ = PixelVector<float>(count);
        break;
    }
  }

  // Takes over samples a decoder has already filled in. Their count must be the shape's
  // sample count (a decoder may still hold spare capacity beyond it).
  template <class T>
  Image(std::uint32_t width, std::uint32_t height, ChannelLayout layout, PixelVector<T>&& samples)
      : width_(width),
        height_(height),
        layout_(layout),
        type_(sample_type_of<T>()),
        samples_(std::move(samples)) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  ChannelLayout layout() const { return layout_; }
  SampleType sample_type() const { return type_; }
  unsigned channels() const { return channel_count(layout_); }
  bool empty() const { return width_ == 0 || height_ == 0; }

  // Samples per row and in total.
  std::size_t row_samples() const { return std::size_t{width_} * channels(); }
  std::size_t sample_count() const { return row_samples() * height_; }

  // Typed access; T must match sample_type() (uint8_t, uint16_t or float).
  template <class T>
  std::span<T> samples() {
    return std::span<T>(std::get<PixelVector<T>>(samples_));
  }
  template <class T>
  std::span<const T> samples() const {
    return std::span<const T>(std::get<PixelVector<T>>(samples_));
  }
  template <class T>
  std::span<T> row(std::uint32_t y) {
    return samples<T>().subspan(std::size_t{y} * row_samples(), row_samples());
  }
  template <class T>
  std::span<const T> row(std::uint32_t y) const {
    return samples<T>().subspan(std::size_t{y} * row_samples(), row_samples());
  }

  // Hands the samples over, leaving the image empty; T must match sample_type().
  template <class T>
  PixelVector<T> release_samples() && {
    PixelVector<T> taken = std::move(std::get<PixelVector<T>>(samples_));
    *this = Image();
    return taken;
  }

  // The samples as raw bytes, for code that moves whole pixels without looking inside them.
  std::span<std::uint8_t> bytes() {
    return std::visit(
        [](auto& v) {
          return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(v.data()),
                                         v.size() * sizeof(v[0]));
        },
        samples_);
  }
  std::span<const std::uint8_t> bytes() const {
    return std::visit(
        [](const auto& v) {
          return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()),
                                               v.size() * sizeof(v[0]));
        },
        samples_);
  }

  // The ICC colour profile the samples are encoded in. Empty means sRGB: decoders leave out
  // profiles that describe sRGB (or that they cannot use), so only a real colour space is kept.
  const std::vector<std::uint8_t>& icc_profile() const { return icc_profile_; }
  void set_icc_profile(std::vector<std::uint8_t> profile) { icc_profile_ = std::move(profile); }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  ChannelLayout layout_ = ChannelLayout::rgba;
  SampleType type_ = SampleType::u8;
  template <class T>
  static constexpr SampleType sample_type_of() {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      return SampleType::u8;
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
      return SampleType::u16;
    } else {
      static_assert(std::is_same_v<T, float>, "samples are uint8_t, uint16_t or float");
      return SampleType::f32;
    }
  }

  std::variant<PixelVector<std::uint8_t>, PixelVector<std::uint16_t>, PixelVector<float>> samples_;
  std::vector<std::uint8_t> icc_profile_;
};

// Bytes the samples of an image of this shape would need, or 0 when the count overflows.
constexpr std::uint64_t decoded_bytes(std::uint32_t width, std::uint32_t height,
                                      ChannelLayout layout, SampleType type) {
  const std::uint64_t pixels = std::uint64_t{width} * height;  // < 2^64 always
  const std::uint64_t per_pixel = channel_count(layout) * sample_bytes(type);
  if (pixels != 0 && per_pixel > UINT64_MAX / pixels) return 0;
  return pixels * per_pixel;
}

// Decoders refuse a picture whose samples would exceed this, before allocating anything.
constexpr std::uint64_t DECODE_ALLOCATION_LIMIT = 512ull * 1024 * 1024;

}  // namespace pictaro::imaging
