#include "convert/options.h"

#include <array>
#include <string_view>

namespace pictaro::convert {
namespace {

constexpr std::array<std::string_view, 5> FORMATS = {"svg", "png", "bmp", "jpeg", "webp"};
constexpr std::array<std::string_view, 3> PRESETS = {"poster", "photo", "bw"};
constexpr std::array<std::string_view, 2> COLOR_MODES = {"binary", "color"};
constexpr std::array<std::string_view, 2> TRACE_RESOLUTIONS = {"auto", "full"};

template <std::size_t N>
bool one_of(const std::string& text, const std::array<std::string_view, N>& accepted) {
  for (std::string_view candidate : accepted) {
    if (text == candidate) return true;
  }
  return false;
}

}  // namespace

Status validate_options(const ConvertOptions& options) {
  // Byte-for-byte comparison: "SVG", "jpg" and " png" are all refused.
  if (!one_of(options.format, FORMATS)) return fail("Unsupported destination format.");
  if (!one_of(options.preset, PRESETS)) return fail("Unsupported tracing preset.");
  if (!one_of(options.color_mode, COLOR_MODES)) return fail("Unsupported color mode.");
  if (options.jpeg_quality < 1 || options.jpeg_quality > 100) {
    return fail("JPEG quality must be from 1 to 100.");
  }
  if (options.max_dimension > MAX_DIMENSION_LIMIT) {
    return fail("Maximum dimension must be 16,384 pixels or below.");
  }
  if (options.speckle > 128 || options.color_precision < 1 || options.color_precision > 8) {
    return fail("Tracing parameters out of range.");
  }
  if (!one_of(options.trace_resolution, TRACE_RESOLUTIONS)) {
    return fail("Trace resolution must be \"auto\" or \"full\".");
  }
  return {};
}

}  // namespace pictaro::convert
