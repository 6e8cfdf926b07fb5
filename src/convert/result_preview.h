#pragma once

// Previews of results drawn by the back end: the page never receives a whole converted document,
// only a raster of it at the size it shows, or of the part it zooms into.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/job_control.h"
#include "common/result.h"
#include "imaging/image.h"
#include "intake/preview.h"
#include "trace/svg_document.h"

namespace pictaro::convert {

// Longest side of the preview made with every SVG result.
constexpr std::uint32_t RESULT_PREVIEW_SIDE = 2048;

// Documents beyond either limit are not drawn. Measured on a grainy 18-megapixel photograph
// traced at full size (197,818 paths, 129 MB): reading and drawing it at 2048 px took 3.6 s of
// processor time and 394 MB at the peak, the file's mapped pages included; the limits keep a
// drawing near 3 s.
constexpr std::uint64_t MAX_PREVIEW_PATHS = 200'000;
constexpr std::uint64_t MAX_PREVIEW_BYTES = 120'000'000;

// "Too large to preview: 346,869 paths, 193 MB" (MB of 10^6 bytes, rounded).
std::string too_large_message(std::uint64_t paths, std::uint64_t bytes);
bool fits_preview_budget(std::uint64_t paths, std::uint64_t bytes);

// The document's shapes in the given part of it (its own pixel coordinates, those of its width
// and height) stretched to out_width x out_height, anti-aliased, on transparency: 8-bit RGBA.
// Ends with "Stopped." when the control is cancelled part-way.
Result<imaging::Image> draw_document(const pictaro::trace::SvgDocument& document,
                                     const intake::PixelRegion& area, std::uint32_t out_width,
                                     std::uint32_t out_height, JobControl* control = nullptr);

// The document drawn whole with its longer side at most max_side, or the region of it scaled
// to fit a max_side square. `text_bytes` is the size of its text, for the budget.
Result<intake::PreviewPicture> document_preview(const pictaro::trace::SvgDocument& document,
                                                std::uint64_t text_bytes, std::uint32_t max_side,
                                                const intake::PixelRegion* region,
                                                JobControl* control = nullptr);

// The last SVG documents read for previews, kept parsed: each zoom step of the compare view asks
// for the same file again, and parsing a large trace takes far longer than drawing the region
// asked for. A document is known by its path, size, modification time and file identity, so a
// file written again is read anew. At most DOCUMENTS_KEPT are kept, and none beyond
// BYTES_KEPT (shapes' points counted) but the one read last.
class PreviewDocuments {
 public:
  static constexpr std::size_t DOCUMENTS_KEPT = 2;
  static constexpr std::uint64_t BYTES_KEPT = 400'000'000;

  // The document at path, kept from an earlier call when the file is unchanged, or read now
  // (and kept) after the preview budget is checked on its text.
  Result<std::shared_ptr<const pictaro::trace::SvgDocument>> document(const std::string& path);

 private:
  struct FileKey {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileKey&) const = default;
  };
  struct Kept {
    FileKey key;
    std::shared_ptr<const pictaro::trace::SvgDocument> document;
    std::uint64_t bytes = 0;
  };

  std::mutex lock_;
  std::vector<Kept> kept_;  // the most recently used first
};

// The file drawn as above: an SVG document this program wrote, or any admitted raster picture.
// SVG documents are taken from `documents` when given (and kept there).
Result<intake::PreviewPicture> render_file_preview(const std::string& path, std::uint32_t max_side,
                                                   const intake::PixelRegion* region,
                                                   PreviewDocuments* documents = nullptr);

}  // namespace pictaro::convert
