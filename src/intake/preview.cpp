/*
 * Turns decoded pictures into PNG data URLs for the page. A size is chosen with fit_within, and an
 * optional region is first cut out as whole pixels. The picture is thumbnailed to that size unless
 * it already has it, and only pictures carrying an ICC profile are converted to sRGB before
 * encoding. Every public entry refuses an empty picture before any fitting is done.
 */
#include "intake/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/base64.h"
#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "imaging/resample.h"

namespace pictaro::intake {
namespace {

// Prefixed verbatim to the Base64 text of the encoded PNG bytes.
constexpr std::string_view PNG_PREFIX = "data:image/png;base64,";

Result<std::string> png_data_url(const imaging::Image& image) {
  imaging::MemorySink png;
  // Previews live only as long as the reply, so the fast encoder settings are the right ones.
  if (auto written = imaging::encode_png(image, png, imaging::PngSpeed::fast); !written) {
    return fail(std::move(written.error().message));
  }
  std::string url(PNG_PREFIX);
  url += imaging::base64_encode(png.data);
  return url;
}

// The whole pixels that the region touches, within the picture; empty when it misses it.
struct PixelSpan {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Region edges are rounded outward and clamped to the picture, so any pixel the region partly
// touches counts. Example: x 10.5 with width 3 on a 100-pixel-wide picture gives left 10, right 14
// and width 4; x -5 with width 3 clamps both edges to 0 and yields the empty span.
PixelSpan covered_pixels(const imaging::Image& image, const PixelRegion& region) {
  const auto clamp_to = [](double value, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  const std::uint32_t left = clamp_to(std::floor(region.x), image.width());
  const std::uint32_t top = clamp_to(std::floor(region.y), image.height());
  const std::uint32_t right = clamp_to(std::ceil(region.x + region.width), image.width());
  const std::uint32_t bottom = clamp_to(std::ceil(region.y + region.height), image.height());
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

imaging::Image crop(const imaging::Image& image, const PixelSpan& span) {
  // The span lies inside the picture by construction, so each row is one contiguous copy of
  // part_row bytes, starting span.x pixels into the matching source row.
  imaging::Image part(span.width, span.height, image.layout(), image.sample_type());
  const std::size_t pixel_bytes = image.channels() * imaging::sample_bytes(image.sample_type());
  const std::size_t source_row = std::size_t{image.width()} * pixel_bytes;
  const std::size_t part_row = std::size_t{span.width} * pixel_bytes;
  const auto from = image.bytes();
  const auto to = part.bytes();
  for (std::uint32_t y = 0; y < span.height; ++y) {
    std::memcpy(to.data() + y * part_row,
                from.data() + (std::size_t{span.y} + y) * source_row + span.x * pixel_bytes,
                part_row);
  }
  // The profile travels with the part so that scaled_data_url still converts it to sRGB.
  part.set_icc_profile(image.icc_profile());
  return part;
}

// Scaled to the size, in sRGB, as a PNG data URL. The page shows previews as sRGB: the scaled
// picture (at most the box) is converted, not the source.
Result<std::string> scaled_data_url(const imaging::Image& image, imaging::FittedSize size) {
  const bool unscaled = size.width == image.width() && size.height == image.height();
  // Without a profile the pixels are encoded as they are, with no colour conversion.
  if (image.icc_profile().empty()) {
    if (unscaled) return png_data_url(image);
    return png_data_url(imaging::thumbnail(image, size.width, size.height));
  }
  // Scaling comes first, so the conversion touches at most the fitted number of pixels.
  auto srgb = imaging::convert_to_srgb(
      unscaled ? image : imaging::thumbnail(image, size.width, size.height));
  if (!srgb) return fail(std::move(srgb.error()));
  return png_data_url(*srgb);
}

Result<PreviewPicture> scaled_preview(const imaging::Image& image, imaging::FittedSize size) {
  Result<std::string> url = scaled_data_url(image, size);
  if (!url) return fail(std::move(url.error()));
  return PreviewPicture{std::move(*url), size.width, size.height};
}

}  // namespace

Result<PreviewPicture> make_preview(const imaging::Image& image, PreviewBox box) {
  if (image.empty()) return fail("Cannot preview an empty picture.");
  return scaled_preview(image,
                        imaging::fit_within(image.width(), image.height(), box.width, box.height));
}

Result<PreviewPicture> region_preview(const imaging::Image& image, std::uint32_t max_side,
                                      const PixelRegion* region) {
  if (image.empty()) return fail("Cannot preview an empty picture.");
  // A zero max_side becomes 1 so fit_within is never given an empty box.
  max_side = std::max<std::uint32_t>(max_side, 1);
  if (region == nullptr) {
    // A picture already within max_side keeps its own size: without a region there is no
    // enlargement.
    if (std::max(image.width(), image.height()) <= max_side)
      return scaled_preview(image, {image.width(), image.height()});
    return scaled_preview(image,
                          imaging::fit_within(image.width(), image.height(), max_side, max_side));
  }
  const PixelSpan span = covered_pixels(image, *region);
  // covered_pixels returns all zeros for a miss, so a zero width alone identifies it.
  if (span.width == 0) return fail("The region lies outside the picture.");
  const imaging::Image part = crop(image, span);
  return scaled_preview(part, imaging::fit_within(span.width, span.height, max_side, max_side));
}

// Encoded as given: no scaling and no colour conversion, and the size reported is the raster's
// own.
Result<PreviewPicture> rgba_preview(const imaging::Image& rgba8) {
  auto url = png_data_url(rgba8);
  if (!url) return fail(std::move(url.error()));
  return PreviewPicture{std::move(*url), rgba8.width(), rgba8.height()};
}

Result<std::string> preview_data_url(const imaging::Image& image) {
  // Decoded pictures are never empty; this guards the division inside the fitting.
  if (image.empty()) return fail("Cannot preview an empty picture.");
  return scaled_data_url(image, imaging::fit_within(image.width(), image.height(),
                                                    PREVIEW_BOX.width, PREVIEW_BOX.height));
}

}  // namespace pictaro::intake
