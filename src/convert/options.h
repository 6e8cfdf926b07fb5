#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace pictaro::convert {

// The conversion settings the page sends with every call, in the order of their JSON array form.
struct ConvertOptions {
  std::string format;          // "svg", "png", "jpeg", "webp", "bmp"
  std::string preset;          // "poster", "photo", "bw"
  std::string color_mode;      // "color", "binary"
  std::uint64_t speckle = 0;   // 0..128
  std::int32_t color_precision = 0;  // 1..8
  std::uint32_t max_dimension = 0;   // 0 (no limit)..16384
  std::uint8_t jpeg_quality = 0;     // 1..100
  // Colour traces only: "auto" (a working size chosen for likeness) or "full" (the picture's own).
  std::string trace_resolution = "auto";
};

constexpr std::uint32_t MAX_DIMENSION_LIMIT = 16384;

// Checks every field whatever the format, in a fixed order; the first failure's message wins.
Status validate_options(const ConvertOptions& options);

}  // namespace pictaro::convert
