#pragma once

#include "common/job_control.h"
#include "common/result.h"
#include "convert/export_result.h"
#include "convert/kept_metadata.h"
#include "convert/options.h"
#include "convert/output_path.h"
#include "imaging/image.h"

namespace pictaro::convert {

// Shrinks to max_dimension if asked, encodes into a newly created file (never replacing one),
// decodes the written file again to prove it, and previews what was written. When the options
// keep metadata, the source's blocks go along as far as the format holds them, and the result
// says what the written file holds.
Result<ExportResult> export_raster(imaging::Image image, const OutputTarget& target,
                                   const ConvertSettings& options, Preview preview = Preview::make,
                                   JobControl* control = nullptr,
                                   const SourceMetadata& source = {});

}  // namespace pictaro::convert
