#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/job_control.h"
#include "common/result.h"
#include "convert/export_result.h"
#include "convert/options.h"
#include "intake/admission.h"

namespace pictaro::convert {

struct ConvertResult {
  std::string output_path;
  std::uint64_t output_bytes = 0;
  std::optional<std::uint64_t> vector_paths;  // absent for raster formats
  std::string preview_data_url;
  std::optional<BoundedTrace> bounded_trace;  // auto traced smaller to keep within the bounds
  std::uint32_t preview_width = 0;
  std::uint32_t preview_height = 0;
  std::string preview_error;
  std::uint64_t output_width = 0;
  std::uint64_t output_height = 0;
  // What the output holds of the source's metadata ("kept Exif and XMP"); only when the options
  // asked to keep it.
  std::optional<std::string> metadata;
};

// Roughly the most memory a conversion of this file holds at once, from its header alone (no
// pixel is decoded): its pixel count times the bytes per pixel measured for the output format
// on the largest admitted pictures. 0 when the header cannot be read: such a conversion fails
// before it takes any pixel memory.
std::uint64_t expected_peak_bytes(const std::string& input_path, const ConvertSettings& settings);
// The same for a source already open, whose header is then read once for this and the
// conversion both.
std::uint64_t expected_peak_bytes(intake::SourcePicture& source, const ConvertSettings& settings);

// The conversion job: validate, check the input and the folder, choose a free output name,
// decode, export, and describe what was written (with an empty preview when it is skipped).
// With a control, the job reports its stages to it and ends with "Stopped." soon after it is
// cancelled, leaving no output and no temporary file behind.
// A relative_dir ("2023/June") puts the output in that sub-folder of the output folder, made
// when the picture is written; it never leads outside the output folder (see sub_folder.h).
Result<ConvertResult> convert_file(const std::string& input_path, const std::string& output_dir,
                                   const ConvertOptions& options, Preview preview = Preview::make,
                                   JobControl* control = nullptr,
                                   std::string_view relative_dir = {});
// The same job for settings a front end has already checked.
Result<ConvertResult> convert_file(const std::string& input_path, const std::string& output_dir,
                                   const ConvertSettings& settings, Preview preview = Preview::make,
                                   JobControl* control = nullptr,
                                   std::string_view relative_dir = {});
// The same job for a source picture already admitted and opened from input_path.
Result<ConvertResult> convert_file(const std::string& input_path, intake::SourcePicture source,
                                   const std::string& output_dir, const ConvertSettings& settings,
                                   Preview preview = Preview::make, JobControl* control = nullptr,
                                   std::string_view relative_dir = {});

}  // namespace pictaro::convert
