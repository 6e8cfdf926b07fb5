#pragma once

// Decoding of the commands' JSON arguments. A failure is the complete message the caller sees:
// "invalid args `KEY` for command `COMMAND`: REASON".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "convert/options.h"

namespace pictaro::commands {

inline constexpr std::string_view INSPECT_IMAGE = "inspect_image";
inline constexpr std::string_view CONVERT_IMAGE = "convert_image";
inline constexpr std::string_view CANCEL_JOB = "cancel_job";
inline constexpr std::string_view JOB_PROGRESS = "job_progress";
inline constexpr std::string_view RENDER_PREVIEW = "render_preview";
inline constexpr std::string_view LIST_FOLDER = "list_folder";

struct InspectArgs {
  std::string path;
};

struct ConvertArgs {
  std::string input_path;
  std::string output_dir;
  convert::ConvertOptions options;
  std::string job_id;        // empty: the call names no job and cannot be stopped or watched
  std::string relative_dir;  // optional: the output's sub-folder, empty for the folder itself
};

// cancel_job and job_progress.
struct JobArgs {
  std::string job_id;
};

// The part of a picture to draw, in its own pixel coordinates.
struct PreviewRegion {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

inline constexpr std::uint32_t MAX_PREVIEW_SIDE = 4096;

struct RenderPreviewArgs {
  std::string path;
  std::uint32_t max_side = 0;  // 1 to MAX_PREVIEW_SIDE
  std::optional<PreviewRegion> region;
};

struct ListFolderArgs {
  std::string path;
  bool recursive = false;  // optional
};

// Keys are read in a fixed order and the first bad one ends the decoding; keys that no command
// asks for are ignored. Paths are taken exactly as sent.
Result<InspectArgs> decode_inspect_args(const nlohmann::json& args);
Result<ConvertArgs> decode_convert_args(const nlohmann::json& args);
Result<JobArgs> decode_job_args(const nlohmann::json& args, std::string_view command);
Result<RenderPreviewArgs> decode_render_preview_args(const nlohmann::json& args);
Result<ListFolderArgs> decode_list_folder_args(const nlohmann::json& args);

// `options` alone, as an object or as an array of its seven fields in order. The failure is the
// reason only, without the "invalid args" frame.
Result<convert::ConvertOptions> decode_options(const nlohmann::json& options);

}  // namespace pictaro::commands
