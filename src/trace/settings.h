#pragma once

#include <cstdint>

#include "common/job_control.h"

namespace pictaro::trace {

// What the caller asks of one trace. Read-only to the tracer.
struct TraceSettings {
  bool monochrome = false;
  std::uint64_t speckle_size = 0;
  std::int32_t color_bits = 6;
  std::int32_t layer_contrast = 16;
  std::int32_t corner_angle = 60;  // whole degrees
  double segment_length = 4.0;
  std::uint64_t max_iterations = 10;
  std::int32_t splice_angle = 45;  // whole degrees
  // Whom the trace tells its stages, and whose stop request it checks between its steps; a
  // stopped trace fails with "Stopped.". None: it runs to its end unobserved.
  JobControl* control = nullptr;
};

}  // namespace pictaro::trace
