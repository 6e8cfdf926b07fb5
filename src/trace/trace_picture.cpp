#include "trace/trace_picture.h"

#include <utility>

#include "imaging/pixel_convert.h"
#include "trace/trace_image.h"

namespace pictaro::trace {
namespace {

using pictaro::imaging::Image;

// Black where the red sample (the grey sample of grey pictures) of an 8-bit picture is below
// 128: the same pixels as thresholding its RGBA conversion, without making that copy.
pictaro::trace::BitImage threshold_8bit(const Image& image) {
  return threshold_samples(image.samples<std::uint8_t>().data(), image.channels(), image.width(),
                           image.height());
}

}  // namespace

pictaro::Result<SvgDocument> trace_picture(Image picture, const TraceSettings& settings) {
  if (settings.monochrome && picture.sample_type() == pictaro::imaging::SampleType::u8) {
    const pictaro::trace::BitImage bits = threshold_8bit(picture);
    picture = Image();
    return trace_bits(bits, settings);
  }
  // An 8-bit RGBA picture is traced in its own memory; any other is converted once.
  const bool rgba8 = picture.layout() == pictaro::imaging::ChannelLayout::rgba &&
                     picture.sample_type() == pictaro::imaging::SampleType::u8;
  Image rgba = rgba8 ? std::move(picture) : pictaro::imaging::to_rgba8(picture);
  picture = Image();
  const std::uint64_t width = rgba.width();
  const std::uint64_t height = rgba.height();
  if (settings.monochrome) {
    const pictaro::trace::BitImage bits =
        threshold_red(rgba.samples<std::uint8_t>(), width, height);
    rgba = Image();
    return trace_bits(bits, settings);
  }
  pictaro::trace::ColorRaster raster;
  raster.width = width;
  raster.height = height;
  raster.bytes = std::move(rgba).release_samples<std::uint8_t>();
  return trace_image(std::move(raster), settings);
}

}  // namespace pictaro::trace
