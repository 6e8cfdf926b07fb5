#pragma once

// Previews travel inside command replies as data URLs, so the page never reads files itself.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "imaging/image.h"

namespace pictaro::intake {

struct PreviewBox {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

constexpr PreviewBox PREVIEW_BOX{900, 700};

// A preview raster as the page receives it.
struct PreviewPicture {
  std::string data_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture scaled to touch the box (enlarged when smaller) as a PNG data URL, in sRGB.
Result<PreviewPicture> make_preview(const imaging::Image& image, PreviewBox box);

// The picture scaled so that its longer side is at most max_side (never enlarged), or, with a
// region in the picture's own pixel coordinates, that part of it scaled to fit a max_side
// square (enlarged when smaller: that is how a deep zoom is drawn).
struct PixelRegion {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};
Result<PreviewPicture> region_preview(const imaging::Image& image, std::uint32_t max_side,
                                      const PixelRegion* region);

// A preview already drawn as 8-bit RGBA (straight alpha), as a PNG data URL.
Result<PreviewPicture> rgba_preview(const imaging::Image& rgba8);

// The picture scaled to touch the preview box (enlarged when smaller), as a PNG data URL in the
// picture's own layout and depth. Fails with the PNG encoder's message (floating-point samples).
Result<std::string> preview_data_url(const imaging::Image& image);

}  // namespace pictaro::intake
