#include "intake/preview.h"

#include "imaging/base64.h"
#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "imaging/resample.h"

namespace pictaro::intake {
namespace {

constexpr std::string_view PNG_PREFIX = "data:image/png;base64,";
constexpr std::string_view SVG_PREFIX = "data:image/svg+xml;base64,";

Result<std::string> png_data_url(const imaging::Image& image) {
  imaging::MemorySink png;
  // Previews live only as long as the reply, so the fast encoder settings are the right ones.
  if (auto written = imaging::encode_png(image, png, imaging::PngSpeed::fast); !written) {
    return fail(written.error());
  }
  std::string url(PNG_PREFIX);
  url += imaging::base64_encode(png.data);
  return url;
}

}  // namespace

Result<std::string> preview_data_url(const imaging::Image& image) {
  // Decoded pictures are never empty; this guards the division inside the fitting.
  if (image.empty()) return fail("Cannot preview an empty picture.");
  const auto size =
      imaging::fit_within(image.width(), image.height(), PREVIEW_BOX.width, PREVIEW_BOX.height);
  const bool unscaled = size.width == image.width() && size.height == image.height();
  if (image.icc_profile().empty()) {
    if (unscaled) return png_data_url(image);
    return png_data_url(imaging::thumbnail(image, size.width, size.height));
  }
  // The page shows the preview as sRGB: the scaled picture (at most the box) is converted, not
  // the source.
  auto srgb = imaging::convert_to_srgb(
      unscaled ? image : imaging::thumbnail(image, size.width, size.height));
  if (!srgb) return fail(std::move(srgb.error()));
  return png_data_url(*srgb);
}

std::string svg_data_url(std::string_view svg) {
  std::string url(SVG_PREFIX);
  url += imaging::base64_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
  return url;
}

}  // namespace pictaro::intake
