#pragma once

// The colour presets the tracing benchmarks take on their command line, with the speckle size
// and colour precision the benchmark figures are measured at.

#include <cstring>
#include <optional>

#include "convert/options.h"
#include "convert/vector_export.h"

namespace pictaro::bench {

// The settings of "poster" or "photo"; nothing for any other name.
inline std::optional<pictaro::trace::TraceSettings> colour_preset(const char* name) {
  if (std::strcmp(name, "poster") != 0 && std::strcmp(name, "photo") != 0) return std::nullopt;
  pictaro::convert::ConvertSettings options;
  options.preset = pictaro::convert::parse_choice(pictaro::convert::PRESET_SETTING, name)
                       .value_or(pictaro::convert::TracePreset::poster);
  options.speckle = 4;
  options.color_precision = 6;
  return pictaro::convert::build_trace_settings(options);
}

}  // namespace pictaro::bench
