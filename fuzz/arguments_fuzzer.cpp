// Argument decoding of both commands, on whatever JSON the page could send. Every refusal must
// carry the "invalid args" frame naming the argument and the command.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json args =
      nlohmann::json::parse(data, data + size, /*callback=*/nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;

  auto inspect = pictaro::commands::decode_inspect_args(args);
  if (inspect) {
    require(args.is_object() && args.contains("path") && args["path"].is_string());
    require(inspect->path == args["path"].get<std::string>());  // paths are used exactly as sent
  } else {
    require(starts_with(inspect.error(), "invalid args `path` for command `inspect_image`: "));
  }

  auto convert = pictaro::commands::decode_convert_args(args);
  if (convert) {
    require(convert->input_path == args["inputPath"].get<std::string>());
    require(convert->output_dir == args["outputDir"].get<std::string>());
    // Decoded numbers are the ones sent, never wrapped into the field's width.
    const nlohmann::json& options = args["options"];
    const nlohmann::json& quality = options.is_array() ? options[6] : options["jpegQuality"];
    require(quality.get<std::uint64_t>() == convert->options.jpeg_quality);
    const nlohmann::json& speckle = options.is_array() ? options[3] : options["speckle"];
    require(speckle.get<std::uint64_t>() == convert->options.speckle);
  } else {
    const std::string& message = convert.error();
    require(starts_with(message, "invalid args `inputPath` for command `convert_image`: ") ||
            starts_with(message, "invalid args `outputDir` for command `convert_image`: ") ||
            starts_with(message, "invalid args `options` for command `convert_image`: "));
  }
  return 0;
}
