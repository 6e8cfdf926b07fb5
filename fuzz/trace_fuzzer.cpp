// The tracer on small pictures with settings anywhere in their range, in both modes.
// Layout of an input: 8 bytes of settings, then the picture. Pictures are drawn from a small
// palette (its size picked by the input) so that they have regions to outline, not only noise.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "trace/settings.h"
#include "trace/svg_document.h"
#include "trace/trace_image.h"

namespace {

constexpr std::size_t SETTINGS_BYTES = 8;
constexpr std::uint64_t MAX_SIDE = 48;

void require(bool condition) {
  if (!condition) std::abort();
}

// Reads bytes in order, giving 0 past the end, so every input is a valid picture.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t remaining() const { return size_ - std::min(at_, size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < SETTINGS_BYTES) return 0;
  Reader in(data, size);

  pictaro::trace::TraceSettings settings;
  const std::uint8_t flags = in.next();
  settings.monochrome = (flags & 1) != 0;
  // Speckles up to the full 0..128; on these small pictures most of the range drops everything,
  // so the low values are made more likely.
  const std::uint8_t speckle = in.next();
  settings.speckle_size = (flags & 2) ? speckle % 129 : speckle % 5;
  settings.color_bits = 1 + in.next() % 8;
  settings.layer_contrast = in.next();  // 0 switches diagonal joining on
  settings.corner_angle = in.next() % 181;
  settings.splice_angle = in.next() % 181;
  settings.segment_length = 1.0 + in.next() % 8;
  const std::uint8_t shape = in.next();
  settings.max_iterations = 1 + shape % 16;

  const std::uint64_t width = 1 + in.next() % MAX_SIDE;
  const std::uint64_t height = 1 + in.next() % MAX_SIDE;
  const unsigned palette_size = 1 + (shape >> 4);  // 1..16 colours
  std::array<std::array<std::uint8_t, 4>, 16> palette{};
  for (unsigned i = 0; i < palette_size; ++i) {
    for (auto& channel : palette[i]) channel = in.next();
  }

  pictaro::trace::ColorRaster raster;
  raster.width = width;
  raster.height = height;
  raster.bytes.resize(width * height * 4);
  for (std::uint64_t i = 0; i < width * height; ++i) {
    const auto& colour = palette[in.next() % palette_size];
    std::copy(colour.begin(), colour.end(),
              raster.bytes.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }

  auto document = pictaro::trace::trace_image(std::move(raster), settings);
  // A trace of a decoded picture fails only when no colour is free for the transparency key,
  // which takes more colours than these pictures can hold: any failure here is a fault (a
  // boundary walk that loses its way, a spline that cannot be fitted).
  require(document.has_value());
  require(document->width == width && document->height == height);
  // Either spelling: one path element per shape.
  for (const auto style : {pictaro::trace::SvgStyle::exact, pictaro::trace::SvgStyle::compact}) {
    const std::string text = pictaro::trace::to_svg_text(*document, style);
    require(text.find("<svg") != std::string::npos && text.ends_with("</svg>\n"));
    std::size_t paths = 0;
    for (std::size_t at = text.find("<path"); at != std::string::npos;
         at = text.find("<path", at + 5))
      ++paths;
    require(paths == document->shapes.size());
  }
  return 0;
}
