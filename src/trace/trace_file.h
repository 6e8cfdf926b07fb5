#pragma once

#include <string>

#include "common/result.h"
#include "trace/settings.h"

namespace pictaro::trace {

// Decodes the picture at input_path, traces it and writes the SVG text to output_path.
// The error text is the tracer's own message.
pictaro::Status trace_file_to_svg(const std::string& input_path, const std::string& output_path,
                                  const TraceSettings& settings);

}  // namespace pictaro::trace
