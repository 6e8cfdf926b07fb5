#pragma once

// The JSON form of the two commands' results: keys in a fixed order, written compactly.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/job_control.h"
#include "convert/convert_file.h"
#include "intake/folder_listing.h"
#include "intake/inspect.h"
#include "intake/preview.h"

namespace pictaro::commands {

// {"width":…,"height":…,"sizeBytes":…,"previewDataUrl":…}
nlohmann::ordered_json image_info_record(const intake::ImageInfo& info);

// {"outputPath":…,"outputBytes":…,"vectorPaths":…|null,"previewDataUrl":…,"previewWidth":…,
// "previewHeight":…,"previewError":…,"outputWidth":…,"outputHeight":…[,"metadata":…]}; the
// command-line tool leaves the four preview keys out of its batch lines.
enum class PreviewField { include, omit };
nlohmann::ordered_json convert_result_record(const convert::ConvertResult& result,
                                             PreviewField preview = PreviewField::include);

// {"dataUrl":…,"width":…,"height":…}, the reply of render_preview.
nlohmann::ordered_json preview_record(const intake::PreviewPicture& preview);

// {"stage":…,"percent":…|null}, the reply of job_progress; "unknown" for no such job.
nlohmann::ordered_json progress_record(const std::optional<JobProgress>& progress);
// {"pictures":[{"path":…,"relativeDir":…},…],"skipped":[…],"skippedCount":…,"foldersLeftOut":…};
// at most MAX_LISTED_SKIPS skipped names are listed, the count says how many there were.
constexpr std::size_t MAX_LISTED_SKIPS = 100;
nlohmann::ordered_json folder_listing_record(const intake::FolderListing& listing);

// Compact JSON text. Text that is not valid UTF-8 (a path on a foreign file system) is written
// with U+FFFD in place of the bad bytes instead of failing.
std::string to_json_text(const nlohmann::ordered_json& value);

// A message as a JSON string literal, for replies that carry a failure as JSON.
std::string json_string(const std::string& text);

}  // namespace pictaro::commands
