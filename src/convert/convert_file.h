#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "convert/export_result.h"
#include "convert/options.h"

namespace pictaro::convert {

struct ConvertResult {
  std::string output_path;
  std::uint64_t output_bytes = 0;
  std::optional<std::uint64_t> vector_paths;  // absent for raster formats
  std::string preview_data_url;
  // What the output holds of the source's metadata ("kept Exif and XMP"); only when the options
  // asked to keep it.
  std::optional<std::string> metadata;
};

// Roughly the most memory a conversion of this file holds at once, from its header alone (no
// pixel is decoded): its pixel count times the bytes per pixel measured for the output format
// on the largest admitted pictures. 0 when the header cannot be read: such a conversion fails
// before it takes any pixel memory.
std::uint64_t expected_peak_bytes(const std::string& input_path, const ConvertSettings& settings);

// The conversion job: validate, check the input and the folder, choose a free output name,
// decode, export, and describe what was written (with an empty preview when it is skipped).
// A relative_dir ("2023/June") puts the output in that sub-folder of the output folder, made
// when the picture is written; it never leads outside the output folder (see sub_folder.h).
Result<ConvertResult> convert_file(const std::string& input_path, const std::string& output_dir,
                                   const ConvertOptions& options, Preview preview = Preview::make,
                                   std::string_view relative_dir = {});
// The same job for settings a front end has already checked.
Result<ConvertResult> convert_file(const std::string& input_path, const std::string& output_dir,
                                   const ConvertSettings& settings, Preview preview = Preview::make,
                                   std::string_view relative_dir = {});

}  // namespace pictaro::convert
