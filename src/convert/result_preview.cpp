#include "convert/result_preview.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "convert/cairo_library.h"
#include "convert/file_ops.h"
#include "intake/admission.h"
#include "trace/svg_reader.h"

namespace pictaro::convert {
namespace {

using pictaro::trace::SvgDocument;

// How many shapes are drawn between two looks at the stop request and two progress reports.
constexpr std::size_t SHAPES_PER_CHECK = 256;

std::string with_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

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

void add_outline(const Cairo& cairo, cairo_t* context,
                 const pictaro::trace::CompoundOutline& outline) {
  for (const pictaro::trace::BezierSpline& spline : outline) {
    // The writer leaves out anything that is not a whole chain of cubic segments.
    if (spline.size() < 4) continue;
    cairo.move_to(context, spline[0].x, spline[0].y);
    for (std::size_t k = 0; 3 * k + 3 < spline.size(); ++k) {
      const auto& a = spline[3 * k + 1];
      const auto& b = spline[3 * k + 2];
      const auto& c = spline[3 * k + 3];
      cairo.curve_to(context, a.x, a.y, b.x, b.y, c.x, c.y);
    }
    cairo.close_path(context);
  }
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
      const std::uint32_t alpha = word >> 24;
      if (alpha == 0) continue;  // already zero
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
  double scale = std::min(max_side / width, max_side / height);
  if (!enlarge) scale = std::min(scale, 1.0);
  const auto side = [](double value) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(value)));
  };
  return {side(width * scale), side(height * scale)};
}

std::string lower_extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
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
    if (!S_ISREG(info.st_mode)) return fail("Cannot read input: not a regular file");
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return fail("Cannot read input: " + os_message(errno));
    return MappedFile(data, size);
  }
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_;
  std::size_t size_;
};

}  // namespace

std::string too_large_message(std::uint64_t paths, std::uint64_t bytes) {
  return "Too large to preview: " + with_thousands(paths) + " paths, " +
         with_thousands((bytes + 500'000) / 1'000'000) + " MB";
}

bool fits_preview_budget(std::uint64_t paths, std::uint64_t bytes) {
  return paths <= MAX_PREVIEW_PATHS && bytes <= MAX_PREVIEW_BYTES;
}

Result<imaging::Image> draw_document(const SvgDocument& document, const intake::PixelRegion& area,
                                     std::uint32_t out_width, std::uint32_t out_height,
                                     JobControl* control) {
  const Result<Cairo>& library = cairo_library();
  if (!library) return fail(library.error());
  const Cairo& cairo = *library;
  const auto release_surface = [&cairo](cairo_surface_t* surface) {
    cairo.surface_destroy(surface);
  };
  const auto release_context = [&cairo](cairo_t* context) { cairo.destroy(context); };
  std::unique_ptr<cairo_surface_t, decltype(release_surface)> surface(
      cairo.image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(out_width),
                                 static_cast<int>(out_height)),
      release_surface);
  if (cairo.surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return fail("Cannot preview: not enough memory to draw the document.");
  std::unique_ptr<cairo_t, decltype(release_context)> context(cairo.create(surface.get()),
                                                              release_context);
  cairo_t* cr = context.get();

  // The shapes are drawn in the viewBox when the document has one.
  const double view_width =
      static_cast<double>(document.view_width != 0 ? document.view_width : document.width);
  const double view_height =
      static_cast<double>(document.view_height != 0 ? document.view_height : document.height);
  const double to_own_x = static_cast<double>(document.width) / view_width;
  const double to_own_y = static_cast<double>(document.height) / view_height;
  cairo.scale(cr, out_width / area.width, out_height / area.height);
  cairo.translate(cr, -area.x, -area.y);
  cairo.scale(cr, to_own_x, to_own_y);
  cairo.set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

  // The visible part in the shapes' own coordinates: shapes wholly outside it are skipped,
  // which is what keeps a deep zoom quick.
  const double visible_left = area.x / to_own_x;
  const double visible_top = area.y / to_own_y;
  const double visible_right = (area.x + area.width) / to_own_x;
  const double visible_bottom = (area.y + area.height) / to_own_y;
  const std::size_t count = document.shapes.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i % SHAPES_PER_CHECK == 0) {
      if (is_cancelled(control)) return fail(std::string(STOPPED_MESSAGE));
      report_progress(control, i, count);
    }
    const pictaro::trace::SvgShape& shape = document.shapes[i];
    const Box box = bounds_of(shape.outline);
    if (box.right < visible_left || box.left > visible_right || box.bottom < visible_top ||
        box.top > visible_bottom) {
      continue;
    }
    add_outline(cairo, cr, shape.outline);
    cairo.set_source_rgb(cr, shape.fill.r / 255.0, shape.fill.g / 255.0, shape.fill.b / 255.0);
    cairo.fill(cr);
  }
  cairo.surface_flush(surface.get());
  return to_rgba(cairo.image_surface_get_data(surface.get()),
                 cairo.image_surface_get_stride(surface.get()), out_width, out_height);
}

Result<intake::PreviewPicture> document_preview(const SvgDocument& document,
                                                std::uint64_t text_bytes, std::uint32_t max_side,
                                                const intake::PixelRegion* region,
                                                JobControl* control) {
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
    if (!(right > left) || !(bottom > top)) return fail("The region lies outside the picture.");
    area = {left, top, right - left, bottom - top};
  }
  const auto [out_width, out_height] =
      preview_size(area.width, area.height, max_side, region != nullptr);
  auto drawn = draw_document(document, area, out_width, out_height, control);
  if (!drawn) return fail(std::move(drawn.error()));
  return intake::rgba_preview(*drawn);
}

Result<intake::PreviewPicture> render_file_preview(const std::string& path, std::uint32_t max_side,
                                                   const intake::PixelRegion* region) {
  if (lower_extension(path) != "svg") {
    auto picture = intake::load_input_image(path);
    if (!picture) return fail(std::move(picture.error().message));
    return intake::region_preview(*picture, max_side, region);
  }
  Result<pictaro::trace::SvgDocument> document = [&]() -> Result<pictaro::trace::SvgDocument> {
    auto file = MappedFile::open(path);
    if (!file) return fail(std::move(file.error()));
    const std::uint64_t bytes = file->text().size();
    const std::uint64_t paths = pictaro::trace::count_path_elements(file->text());
    if (!fits_preview_budget(paths, bytes)) return fail(too_large_message(paths, bytes));
    return pictaro::trace::read_svg_document(file->text());
  }();
  if (!document) return fail(std::move(document.error()));
  // The budget was checked on the file; the document holds what it held.
  return document_preview(*document, 0, max_side, region);
}

}  // namespace pictaro::convert
