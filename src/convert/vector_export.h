#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "convert/export_result.h"
#include "convert/options.h"
#include "convert/output_path.h"
#include "imaging/image.h"
#include "trace/converter/settings.h"

namespace pictaro::convert {

// The tracer's settings from the options: the preset fixes layer contrast and corner angle,
// the colour mode alone chooses black-and-white tracing.
linewise::TraceSettings build_trace_settings(const ConvertOptions& options);

// Non-overlapping occurrences of "<path", counted from the start: one per traced shape.
std::size_t count_vector_paths(std::string_view svg_text);

// Traces the source (or a scaled PNG copy of it when it exceeds max_dimension) into an SVG at
// the chosen name, or the next free one. Files that are not this export's own are never
// replaced or removed; everything it creates for itself is gone when it returns.
Result<ExportResult> export_vector(const std::string& input_path, imaging::Image image,
                                   const OutputTarget& target, const ConvertOptions& options);

}  // namespace pictaro::convert
