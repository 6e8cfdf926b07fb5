#pragma once

#include <cstdint>

#include "common/job_control.h"
#include "common/result.h"
#include "convert/export_result.h"
#include "convert/options.h"
#include "convert/output_path.h"
#include "imaging/image.h"
#include "trace/settings.h"

namespace pictaro::convert {

// The tracer's settings from the options: the preset fixes layer contrast and corner angle,
// the colour mode alone chooses black-and-white tracing.
pictaro::trace::TraceSettings build_trace_settings(const ConvertSettings& options);

// Traces the decoded picture (scaled down first when it exceeds max_dimension) in memory and
// writes the document once, at the chosen name or the next free one. Files that are not this
// export's own are never replaced or removed, and a failed export leaves nothing behind. Under
// auto the document keeps within the bounds for a source file of source_bytes.
Result<ExportResult> export_vector(imaging::Image image, const OutputTarget& target,
                                   const ConvertSettings& options, Preview preview = Preview::make,
                                   std::uint64_t source_bytes = 0, JobControl* control = nullptr);

}  // namespace pictaro::convert
