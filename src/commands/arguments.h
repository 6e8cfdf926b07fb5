#pragma once

// Decoding of the commands' JSON arguments. A failure is the complete message the caller sees:
// "invalid args `KEY` for command `COMMAND`: REASON".

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "convert/options.h"

namespace pictaro::commands {

inline constexpr std::string_view INSPECT_IMAGE = "inspect_image";
inline constexpr std::string_view CONVERT_IMAGE = "convert_image";
inline constexpr std::string_view LIST_FOLDER = "list_folder";

struct InspectArgs {
  std::string path;
};

struct ConvertArgs {
  std::string input_path;
  std::string output_dir;
  convert::ConvertOptions options;
  std::string relative_dir;  // optional: the output's sub-folder, empty for the folder itself
};

struct ListFolderArgs {
  std::string path;
  bool recursive = false;  // optional
};

// Keys are read in a fixed order and the first bad one ends the decoding; keys that no command
// asks for are ignored. Paths are taken exactly as sent.
Result<InspectArgs> decode_inspect_args(const nlohmann::json& args);
Result<ConvertArgs> decode_convert_args(const nlohmann::json& args);
Result<ListFolderArgs> decode_list_folder_args(const nlohmann::json& args);

// `options` alone, as an object or as an array of its seven fields in order. The failure is the
// reason only, without the "invalid args" frame.
Result<convert::ConvertOptions> decode_options(const nlohmann::json& options);

}  // namespace pictaro::commands
