#pragma once

// Previews of results drawn by the back end: the page never receives a whole converted document,
// only a raster of it at the size it shows, or of the part it zooms into.

#include <cstdint>
#include <string>

#include "common/job_control.h"
#include "common/result.h"
#include "imaging/image.h"
#include "intake/preview.h"
#include "trace/svg_document.h"

namespace pictaro::convert {

// Longest side of the preview made with every SVG result.
constexpr std::uint32_t RESULT_PREVIEW_SIDE = 2048;

// Documents beyond either limit are not drawn: measured, drawing one at the limit takes about
// 3 s on one core (fewer, more complex paths cost about the same per byte).
constexpr std::uint64_t MAX_PREVIEW_PATHS = 300'000;
constexpr std::uint64_t MAX_PREVIEW_BYTES = 150'000'000;

// "Too large to preview: 346,869 paths, 193 MB" (MB of 10^6 bytes, rounded).
std::string too_large_message(std::uint64_t paths, std::uint64_t bytes);
bool fits_preview_budget(std::uint64_t paths, std::uint64_t bytes);

// The document's shapes in the given part of it (its own pixel coordinates, those of its width
// and height) stretched to out_width x out_height, anti-aliased, on transparency: 8-bit RGBA.
// Ends with "Stopped." when the control is cancelled part-way.
Result<imaging::Image> draw_document(const pictaro::trace::SvgDocument& document,
                                     const intake::PixelRegion& area, std::uint32_t out_width,
                                     std::uint32_t out_height, const JobControl* control = nullptr);

// The document drawn whole with its longer side at most max_side, or the region of it scaled
// to fit a max_side square. `text_bytes` is the size of its text, for the budget.
Result<intake::PreviewPicture> document_preview(const pictaro::trace::SvgDocument& document,
                                                std::uint64_t text_bytes, std::uint32_t max_side,
                                                const intake::PixelRegion* region,
                                                const JobControl* control = nullptr);

// The file drawn as above: an SVG document this program wrote, or any admitted raster picture.
Result<intake::PreviewPicture> render_file_preview(const std::string& path, std::uint32_t max_side,
                                                   const intake::PixelRegion* region);

}  // namespace pictaro::convert
