/*
 * Turns a file into a preview picture. Raster files go to the intake loader. SVG files are mapped
 * into memory, checked against the path and byte budget on their raw text, parsed, and drawn with
 * Cairo onto a transparent canvas that is then turned into straight RGBA. draw_document maps a
 * region of the document's pixel space onto the output size and skips shapes whose bounding box
 * misses it, while document_preview clamps the region and picks the output size. PreviewDocuments
 * keeps recently parsed documents under a mutex, keyed by file identity, so repeated zoom requests
 * reuse one parse.
 */
#include "convert/result_preview.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "convert/cairo_library.h"
#include "convert/file_ops.h"
#include "intake/admission.h"
#include "trace/svg_reader.h"

namespace pictaro::convert {
namespace {

using pictaro::trace::SvgDocument;

// How many shapes are drawn between two looks at the stop request and two progress reports.
constexpr std::size_t SHAPES_PER_CHECK = 256;

// Puts a comma before each digit, except the first, whose count of remaining digits is a multiple
// of three: for 1234567 the seven digits get commas before index 1 (6 left) and index 4 (3 left),
// giving "1,234,567".
std::string with_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

// Starts inverted, so the first point sets every edge. An outline with no points stays inverted,
// its right at minus infinity, and the visibility test in draw_document then skips it.
struct Box {
  double left = std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();
};

Box bounds_of(const pictaro::trace::CompoundOutline& outline) {
  Box box;
  for (const auto& spline : outline) {
    for (const auto& p : spline) {
      box.left = std::min(box.left, p.x);
      box.top = std::min(box.top, p.y);
      box.right = std::max(box.right, p.x);
      box.bottom = std::max(box.bottom, p.y);
    }
  }
  return box;
}

// Premultiplied native-endian ARGB words to straight RGBA bytes.
imaging::Image to_rgba(const unsigned char* data, int stride, std::uint32_t width,
                       std::uint32_t height) {
  imaging::Image image(width, height, imaging::ChannelLayout::rgba, imaging::SampleType::u8);
  auto out = image.samples<std::uint8_t>();
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* o = out.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, o += 4) {
      const std::uint32_t word = row[x];
      // In Cairo's ARGB32 format, alpha sits in the top byte of a native-endian word, followed by
      // red, green and blue, each already multiplied by alpha.
      const std::uint32_t alpha = word >> 24;
      if (alpha == 0) continue;  // already zero
      // Divides the alpha back out, adding half the divisor to round: premultiplied 64 at alpha
      // 128 gives (16320 + 64) / 128 = 128. The clamp keeps a channel that exceeds its alpha
      // within a byte.
      const auto straight = [alpha](std::uint32_t value) {
        return static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha));
      };
      o[0] = straight((word >> 16) & 0xFF);
      o[1] = straight((word >> 8) & 0xFF);
      o[2] = straight(word & 0xFF);
      o[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

// Width and height of the preview of the region: the region scaled to fit the square, or for
// the whole document, never enlarged.
std::pair<std::uint32_t, std::uint32_t> preview_size(double width, double height,
                                                     std::uint32_t max_side, bool enlarge) {
  // Fits both sides in a max_side square: 4000 x 3000 at 2048 gives min(0.512, 0.683) = 0.512, so
  // 2048 x 1536. Without enlarging, a 500 x 400 document stays 500 x 400.
  double scale = std::min(max_side / width, max_side / height);
  if (!enlarge) scale = std::min(scale, 1.0);
  const auto side = [](double value) {
    // Each side is rounded but kept at least one pixel, so a sliver of a region still gets a
    // canvas.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(value)));
  };
  return {side(width * scale), side(height * scale)};
}

std::string lower_extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // Only a dot after the last slash starts an extension: "out.v2/picture" yields nothing rather
  // than "v2/picture". The result is lower-cased so ".SVG" matches too.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return ascii_lower(path.substr(dot + 1));
}

// The file's bytes mapped read-only: a document of a hundred megabytes is read through the page
// cache rather than copied onto the heap beside the shapes parsed from it.
class MappedFile {
 public:
  static Result<MappedFile> open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("Cannot read input: " + os_message(errno));
    FileHandle file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail("Cannot read input: " + os_message(errno));
    // Only a regular file's st_size is the length to map.
    if (!S_ISREG(info.st_mode)) return fail("Cannot read input: not a regular file");
    const auto size = static_cast<std::size_t>(info.st_size);
    // A zero-length mapping is not made, and text() then gives an empty view.
    if (size == 0) return MappedFile(nullptr, 0, info);
    // The mapping stays valid after the descriptor held by FileHandle is closed on return.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return fail("Cannot read input: " + os_message(errno));
    return MappedFile(data, size, info);
  }
  // Clears the source's pointer so that only one object unmaps the pages.
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        info_(other.info_) {}
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }
  std::uint64_t size() const { return size_; }
  // Nanoseconds, so a file rewritten within the same second to the same size still gets a
  // different key.
  std::int64_t modified_ns() const {
    return std::int64_t{info_.st_mtim.tv_sec} * 1'000'000'000 + info_.st_mtim.tv_nsec;
  }
  std::uint64_t device() const { return info_.st_dev; }
  std::uint64_t inode() const { return info_.st_ino; }

 private:
  MappedFile(void* data, std::size_t size, const struct stat& info)
      : data_(data), size_(size), info_(info) {}
  void* data_;
  std::size_t size_;
  struct stat info_;
};

// The document in the text, unless it is beyond the preview budget (counted on the text, before
// anything is parsed).
Result<SvgDocument> read_within_budget(std::string_view text) {
  const std::uint64_t bytes = text.size();
  // Paths are counted on the raw text, so an oversized document is refused before any shape is
  // built.
  const std::uint64_t paths = pictaro::trace::count_path_elements(text);
  if (!fits_preview_budget(paths, bytes)) return fail(too_large_message(paths, bytes));
  return pictaro::trace::read_svg_document(text);
}

// What a parsed document holds in memory, near enough: its points and shapes.
std::uint64_t document_bytes(const SvgDocument& document) {
  // Counts capacity rather than size, since capacity is what each spline has allocated.
  std::uint64_t bytes = sizeof(SvgDocument);
  for (const pictaro::trace::SvgShape& shape : document.shapes) {
    bytes += sizeof(shape);
    for (const pictaro::trace::BezierSpline& spline : shape.outline)
      bytes += sizeof(pictaro::trace::BezierSpline) +
               spline.capacity() * sizeof(pictaro::trace::PlanePoint);
  }
  return bytes;
}

}  // namespace

std::string too_large_message(std::uint64_t paths, std::uint64_t bytes) {
  // Bytes are rounded to the nearest million: 129,499,999 gives 129 and 129,500,000 gives 130.
  return "Too large to preview: " + with_thousands(paths) + " paths, " +
         with_thousands((bytes + 500'000) / 1'000'000) + " MB";
}

bool fits_preview_budget(std::uint64_t paths, std::uint64_t bytes) {
  // Both limits are inclusive, and exceeding either one refuses the preview.
  return paths <= MAX_PREVIEW_PATHS && bytes <= MAX_PREVIEW_BYTES;
}

Result<imaging::Image> draw_document(const SvgDocument& document, const intake::PixelRegion& area,
                                     std::uint32_t out_width, std::uint32_t out_height,
                                     JobControl* control) {
  const Result<Cairo>& library = cairo_library();
  if (!library) return fail(library.error());
  const Cairo& cairo = *library;
  Result<CairoCanvas> canvas =
      CairoCanvas::create(cairo, CAIRO_FORMAT_ARGB32, out_width, out_height);
  if (!canvas) return fail("Cannot preview: " + canvas.error());
  cairo_t* cr = canvas->context();

  // The shapes are drawn in the viewBox when the document has one.
  const double view_width =
      static_cast<double>(document.view_width != 0 ? document.view_width : document.width);
  const double view_height =
      static_cast<double>(document.view_height != 0 ? document.view_height : document.height);
  const double to_own_x = static_cast<double>(document.width) / view_width;
  const double to_own_y = static_cast<double>(document.height) / view_height;
  // Cairo applies the last transform first. A viewBox point is scaled to document pixels, shifted
  // by the region's origin, then stretched: a region 200 wide drawn 400 wide doubles.
  cairo.scale(cr, out_width / area.width, out_height / area.height);
  cairo.translate(cr, -area.x, -area.y);
  cairo.scale(cr, to_own_x, to_own_y);
  // Nonzero winding: overlapping subpaths of one shape fill together rather than cutting holes.
  cairo.set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  // The visible part in the shapes' own coordinates: shapes wholly outside it are skipped,
  // which is what keeps a deep zoom quick.
  const double visible_left = area.x / to_own_x;
  const double visible_top = area.y / to_own_y;
  const double visible_right = (area.x + area.width) / to_own_x;
  const double visible_bottom = (area.y + area.height) / to_own_y;
  const std::size_t count = document.shapes.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The check also runs at i = 0, so a stop requested before drawing is noticed before any
    // shape.
    if (i % SHAPES_PER_CHECK == 0) {
      if (is_cancelled(control)) return fail(std::string(STOPPED_MESSAGE));
      report_progress(control, i, count);
    }
    const pictaro::trace::SvgShape& shape = document.shapes[i];
    const Box box = bounds_of(shape.outline);
    // The comparisons are strict, so a shape touching the edge is still drawn. Only boxes are
    // tested, so a shape whose box overlaps the area but whose ink does not is drawn too.
    if (box.right < visible_left || box.left > visible_right || box.bottom < visible_top ||
        box.top > visible_bottom) {
      continue;
    }
    canvas->fill_shape(shape);
  }
  const CairoCanvas::Pixels drawn = canvas->finish();
  return to_rgba(drawn.data, drawn.stride, out_width, out_height);
}

Result<intake::PreviewPicture> document_preview(const SvgDocument& document,
                                                std::uint64_t text_bytes, std::uint32_t max_side,
                                                const intake::PixelRegion* region,
                                                JobControl* control) {
  // The budget here counts shapes, not path elements. Callers in this file pass text_bytes 0
  // because the text was already checked, so only the count limit applies to them.
  if (!fits_preview_budget(document.shapes.size(), text_bytes))
    return fail(too_large_message(document.shapes.size(), text_bytes));
  const double width = static_cast<double>(document.width);
  const double height = static_cast<double>(document.height);
  if (width <= 0.0 || height <= 0.0) return fail("Cannot preview an empty picture.");
  intake::PixelRegion area{0.0, 0.0, width, height};
  if (region != nullptr) {
    // Only the part that lies on the document is drawn.
    const double left = std::clamp(region->x, 0.0, width);
    const double top = std::clamp(region->y, 0.0, height);
    const double right = std::clamp(region->x + region->width, 0.0, width);
    const double bottom = std::clamp(region->y + region->height, 0.0, height);
    // The negated comparison also rejects NaN edges, not just empty or inverted spans.
    if (!(right > left) || !(bottom > top)) return fail("The region lies outside the picture.");
    area = {left, top, right - left, bottom - top};
  }
  const auto [out_width, out_height] =
      preview_size(area.width, area.height, max_side, region != nullptr);
  auto drawn = draw_document(document, area, out_width, out_height, control);
  if (!drawn) return fail(std::move(drawn.error()));
  return intake::rgba_preview(*drawn);
}

Result<std::shared_ptr<const SvgDocument>> PreviewDocuments::document(const std::string& path) {
  auto file = MappedFile::open(path);
  if (!file) return fail(std::move(file.error()));
  // The key is taken from the file as it is opened now, so a replaced or rewritten file misses the
  // kept entry.
  const FileKey key{path, file->size(), file->modified_ns(), file->device(), file->inode()};
  {
    const std::lock_guard hold(lock_);
    const auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.key == key; });
    if (found != kept_.end()) {
      // Moves the hit to the front without reordering the rest, keeping kept_ most-recently-used
      // first.
      std::rotate(kept_.begin(), found, found + 1);
      return kept_.front().document;
    }
  }
  // Read outside the lock: another preview may be drawn meanwhile.
  auto read = read_within_budget(file->text());
  if (!read) return fail(std::move(read.error()));
  auto document = std::make_shared<const SvgDocument>(std::move(*read));
  const std::uint64_t bytes = document_bytes(*document);
  const std::lock_guard hold(lock_);
  // The new document goes first, then the loop keeps leading entries while fewer than
  // DOCUMENTS_KEPT and within BYTES_KEPT, always keeping the first. A new 300 MB document ahead of
  // a 150 MB one keeps only the new one, since 450 MB exceeds 400 MB.
  kept_.insert(kept_.begin(), Kept{key, document, bytes});
  std::uint64_t total = 0;
  std::size_t count = 0;
  while (count < kept_.size() && count < DOCUMENTS_KEPT &&
         (count == 0 || total + kept_[count].bytes <= BYTES_KEPT)) {
    total += kept_[count].bytes;
    ++count;
  }
  // Dropped entries release only the cache's shared_ptr, and a caller still holding one keeps
  // drawing from it.
  kept_.resize(count);
  return document;
}

Result<intake::PreviewPicture> render_file_preview(const std::string& path, std::uint32_t max_side,
                                                   const intake::PixelRegion* region,
                                                   PreviewDocuments* documents) {
  // Anything but an "svg" extension, including no extension, goes to the raster loader.
  if (lower_extension(path) != "svg") {
    auto picture = intake::load_input_image(path);
    if (!picture) return fail(std::move(picture.error().message));
    return intake::region_preview(*picture, max_side, region);
  }
  // The budget was checked on the file's text; the document holds what it held.
  if (documents != nullptr) {
    auto document = documents->document(path);
    if (!document) return fail(std::move(document.error()));
    return document_preview(**document, 0, max_side, region);
  }
  // The mapping lives until return, beyond the parse that reads its text.
  auto file = MappedFile::open(path);
  if (!file) return fail(std::move(file.error()));
  auto document = read_within_budget(file->text());
  if (!document) return fail(std::move(document.error()));
  return document_preview(*document, 0, max_side, region);
}

}  // namespace pictaro::convert
