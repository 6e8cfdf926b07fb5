#pragma once

// Previews travel inside command replies as data URLs, so the page never reads files itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"

namespace pictaro::intake {

struct PreviewBox {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

constexpr PreviewBox PREVIEW_BOX{900, 700};

// The picture scaled to touch the preview box (enlarged when smaller), as a PNG data URL in the
// picture's own layout and depth. Fails with the PNG encoder's message (floating-point samples).
Result<std::string> preview_data_url(const imaging::Image& image);

// The SVG document itself, base64-encoded behind its data URL prefix.
std::string svg_data_url(std::string_view svg);

}  // namespace pictaro::intake
