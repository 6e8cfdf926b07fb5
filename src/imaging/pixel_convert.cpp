#include "imaging/pixel_convert.h"

#include <array>
#include <cmath>

#include "imaging/sample_dispatch.h"

namespace pictaro::imaging {
namespace {

inline std::uint8_t to_u8(std::uint8_t value) { return value; }
inline std::uint8_t to_u8(std::uint16_t value) {
  return static_cast<std::uint8_t>((std::uint32_t{value} * 255u + 32767u) / 65535u);
}
inline std::uint8_t to_u8(float value) {
  // NaN fails both comparisons and ends up as 0.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  // Positive here, so adding a half and truncating rounds to nearest, in float as it always has.
  return static_cast<std::uint8_t>(value * 255.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

// For each output channel, the source channel it copies, or -1 for an opaque alpha.
using ChannelMap = std::array<int, 4>;

ChannelMap channel_map(ChannelLayout from, ChannelLayout to) {
  const bool grey_source = from == ChannelLayout::grey || from == ChannelLayout::grey_alpha;
  const int alpha = has_alpha(from) ? static_cast<int>(channel_count(from)) - 1 : -1;
  switch (to) {
    case ChannelLayout::grey:
      return {0, 0, 0, 0};
    case ChannelLayout::grey_alpha:
      return {0, alpha, 0, 0};
    case ChannelLayout::rgb:
      return grey_source ? ChannelMap{0, 0, 0, 0} : ChannelMap{0, 1, 2, 0};
    case ChannelLayout::rgba:
      return grey_source ? ChannelMap{0, 0, 0, alpha} : ChannelMap{0, 1, 2, alpha};
  }
  return {0, 0, 0, 0};
}

template <class T, unsigned SC, unsigned DC>
void remap(const T* src, std::uint8_t* dst, std::size_t pixels, const ChannelMap& map) {
  for (std::size_t i = 0; i < pixels; ++i, src += SC, dst += DC) {
    for (unsigned c = 0; c < DC; ++c) {
      dst[c] = map[c] < 0 ? 255 : to_u8(src[map[c]]);
    }
  }
}

template <class T, unsigned SC>
void remap_from(const T* src, std::uint8_t* dst, std::size_t pixels, unsigned dst_channels,
                const ChannelMap& map) {
  with_channel_count(dst_channels,
                     [&](auto dc) { remap<T, SC, decltype(dc)::value>(src, dst, pixels, map); });
}

template <class T>
void remap_typed(const Image& source, Image& target) {
  const T* src = source.samples<T>().data();
  std::uint8_t* dst = target.samples<std::uint8_t>().data();
  const std::size_t pixels = std::size_t{source.width()} * source.height();
  const ChannelMap map = channel_map(source.layout(), target.layout());
  with_channel_count(source.channels(), [&](auto sc) {
    remap_from<T, decltype(sc)::value>(src, dst, pixels, target.channels(), map);
  });
}

bool is_grey(ChannelLayout layout) {
  return layout == ChannelLayout::grey || layout == ChannelLayout::grey_alpha;
}

Image convert_to(const Image& source, ChannelLayout layout) {
  Image target(source.width(), source.height(), layout, SampleType::u8);
  with_sample_type(source.sample_type(),
                   [&](auto t) { remap_typed<typename decltype(t)::type>(source, target); });
  // A profile still describes the samples when they only lose depth or alpha; a grey one says
  // nothing about grey spread over three channels, so it stays behind.
  if (is_grey(source.layout()) == is_grey(layout)) target.set_icc_profile(source.icc_profile());
  return target;
}

}  // namespace

Image to_rgb8(const Image& image) { return convert_to(image, ChannelLayout::rgb); }

Image to_rgba8(const Image& image) { return convert_to(image, ChannelLayout::rgba); }

Image to_8bit(const Image& image) { return convert_to(image, image.layout()); }

}  // namespace pictaro::imaging
