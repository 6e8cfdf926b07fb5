#pragma once

// The tracing settings the whole-picture tests trace with: the presets' corner, segment and
// splice choices, and in colour six bits a channel with a layer contrast of 16.

#include <cstdint>

#include "trace/settings.h"

namespace pictaro::trace::testing {

inline TraceSettings test_settings(bool monochrome, std::uint64_t speckle) {
  TraceSettings s;
  s.monochrome = monochrome;
  s.speckle_size = speckle;
  if (!monochrome) {
    s.color_bits = 6;
    s.layer_contrast = 16;
  }
  s.corner_angle = 60;
  s.segment_length = 4.0;
  s.max_iterations = 10;
  s.splice_angle = 45;
  return s;
}

}  // namespace pictaro::trace::testing
