/*
 * Turns intake and conversion results into ordered_json objects whose keys come out in the order
 * each function inserts them. Some optional fields always appear, written as null when absent,
 * while others appear only when present. to_json_text then writes any of these objects as compact
 * text.
 */
#include "commands/records.h"

#include "convert/document_bounds.h"

namespace pictaro::commands {

nlohmann::ordered_json image_info_record(const intake::ImageInfo& info) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["width"] = info.width;
  record["height"] = info.height;
  record["sizeBytes"] = info.size_bytes;
  record["previewDataUrl"] = info.preview_data_url;
  return record;
}

nlohmann::ordered_json convert_result_record(const convert::ConvertResult& result,
                                             PreviewField preview) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["outputPath"] = result.output_path;
  record["outputBytes"] = result.output_bytes;
  // The key is always present so that the page can tell "no paths" from "not a vector".
  if (result.vector_paths) {
    record["vectorPaths"] = *result.vector_paths;
  } else {
    record["vectorPaths"] = nullptr;
  }
  // Only when auto traced smaller to keep the document within the bounds a person can open.
  if (result.bounded_trace) {
    // The traced size is sent together with the two auto limits from convert/document_bounds.h, so
    // a reply that reports a smaller trace also names the bounds that caused it.
    record["boundedTrace"] = {{"width", result.bounded_trace->width},
                              {"height", result.bounded_trace->height},
                              {"maxPaths", convert::MAX_AUTO_PATHS},
                              {"bytesPerSourceByte", convert::AUTO_BYTES_PER_SOURCE_BYTE}};
  }
  // With PreviewField::omit all four preview keys are left out, so outputWidth follows the earlier
  // keys directly.
  if (preview == PreviewField::include) {
    record["previewDataUrl"] = result.preview_data_url;
    record["previewWidth"] = result.preview_width;
    record["previewHeight"] = result.preview_height;
    record["previewError"] = result.preview_error;
  }
  record["outputWidth"] = result.output_width;
  record["outputHeight"] = result.output_height;
  // Only conversions that asked to keep metadata say what they kept.
  if (result.metadata) record["metadata"] = *result.metadata;
  return record;
}

nlohmann::ordered_json preview_record(const intake::PreviewPicture& preview) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["dataUrl"] = preview.data_url;
  record["width"] = preview.width;
  record["height"] = preview.height;
  return record;
}

nlohmann::ordered_json progress_record(const std::optional<JobProgress>& progress) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  // An empty optional means the registry knows no such job, and it reads as the stage "unknown".
  record["stage"] = progress ? std::string(stage_name(progress->stage)) : std::string("unknown");
  // The percent is null both for an unknown job and for a stage without measured progress. A
  // percent of 0 is still written as 0, because the optional holds a value.
  if (progress && progress->percent) {
    record["percent"] = *progress->percent;
  } else {
    record["percent"] = nullptr;
  }
  return record;
}

nlohmann::ordered_json folder_listing_record(const intake::FolderListing& listing) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["pictures"] = nlohmann::ordered_json::array();
  for (const intake::FolderPicture& picture : listing.pictures) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["path"] = picture.path;
    entry["relativeDir"] = picture.relative_dir;
    record["pictures"].push_back(std::move(entry));
  }
  record["skipped"] = nlohmann::ordered_json::array();
  // Stops at MAX_LISTED_SKIPS: with 250 skipped names, 100 are listed and skippedCount reads 250.
  for (std::size_t i = 0; i < listing.skipped.size() && i < MAX_LISTED_SKIPS; ++i)
    record["skipped"].push_back(listing.skipped[i]);
  record["skippedCount"] = listing.skipped.size();
  record["foldersLeftOut"] = listing.folders_left_out;
  return record;
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_string(const std::string& text) {
  // The text becomes a JSON string value, so its quotes, backslashes and control characters are
  // escaped and the output includes the enclosing quotes.
  return to_json_text(nlohmann::ordered_json(text));
}

}  // namespace pictaro::commands
