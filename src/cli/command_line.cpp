#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "common/version.h"

namespace pictaro::cli {
namespace {

// Numbers are parsed here rather than by the parser library so that "4.0", "-1" for an
// unsigned setting, or a value too wide for its field are usage errors, not silent wraps.
template <class T>
std::optional<T> parse_integer(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

struct NumberOption {
  const char* flag;
  std::string text;
};

std::string bad_number(const char* flag, const std::string& text, const std::string& expected) {
  return std::string(flag) + ": '" + text + "' is not " + expected;
}

// Fills the numeric options from their texts; a failure is the usage message.
Result<convert::ConvertOptions> numeric_options(convert::ConvertOptions options, const std::string& speckle,
                                                const std::string& precision, const std::string& max_dimension,
                                                const std::string& quality) {
  // The ranges named here are the fields' widths; the settings' own ranges are checked after.
  const auto s = parse_integer<std::uint64_t>(speckle);
  if (!s) return fail(bad_number("--speckle", speckle, "a whole number from 0 to 18446744073709551615"));
  const auto p = parse_integer<std::int32_t>(precision);
  if (!p) return fail(bad_number("--precision", precision, "a whole number from -2147483648 to 2147483647"));
  const auto m = parse_integer<std::uint32_t>(max_dimension);
  if (!m) return fail(bad_number("--max-dimension", max_dimension, "a whole number from 0 to 4294967295"));
  const auto q = parse_integer<std::uint8_t>(quality);
  if (!q) return fail(bad_number("--quality", quality, "a whole number from 0 to 255"));
  options.speckle = *s;
  options.color_precision = *p;
  options.max_dimension = *m;
  options.jpeg_quality = *q;
  return options;
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{"Pictaro Pro: convert pictures and trace them into SVG, without a window.", "pictaro"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "pictaro " + std::string(VERSION));

  std::string inspect_file;
  auto* inspect_cmd = app.add_subcommand("inspect", "Print the inspect_image record of FILE as JSON");
  inspect_cmd->add_option("FILE", inspect_file, "Picture to inspect")->required();

  std::string command_name, command_args;
  auto* call_cmd = app.add_subcommand("call", "Send one command through the desktop bridge's dispatch");
  call_cmd->add_option("COMMAND", command_name, "inspect_image or convert_image")->required();
  call_cmd->add_option("JSON", command_args, "The argument object as JSON")->required();

  BatchRequest batch;
  batch.options = {"svg", "poster", "color", 0, 0, 0, 0};
  std::string speckle = "4", precision = "6", max_dimension = "0", quality = "90";
  auto* convert_cmd = app.add_subcommand("convert", "Convert every FILE into DIR with the same settings");
  convert_cmd->add_option("FILE", batch.inputs, "Pictures to convert")->required();
  convert_cmd->add_option("-o,--output", batch.output_dir, "Folder that receives the converted files")
      ->required()
      ->type_name("DIR");
  convert_cmd->add_option("--format", batch.options.format, "svg, png, jpeg, webp or bmp")
      ->check(CLI::IsMember({"svg", "png", "jpeg", "webp", "bmp"}))
      ->capture_default_str();
  convert_cmd->add_option("--preset", batch.options.preset, "Tracing preset: poster, photo or bw")
      ->check(CLI::IsMember({"poster", "photo", "bw"}))
      ->capture_default_str();
  convert_cmd->add_option("--color-mode", batch.options.color_mode, "Tracing in color or binary")
      ->check(CLI::IsMember({"color", "binary"}))
      ->capture_default_str();
  convert_cmd->add_option("--speckle", speckle, "Speckle size in pixels (0 to 128)")
      ->type_name("N")
      ->capture_default_str();
  convert_cmd->add_option("--precision", precision, "Colour precision in bits (1 to 8)")
      ->type_name("N")
      ->capture_default_str();
  convert_cmd->add_option("--max-dimension", max_dimension, "Longest side in pixels, 0 for no limit")
      ->type_name("N")
      ->capture_default_str();
  convert_cmd->add_option("--quality", quality, "JPEG quality (1 to 100)")
      ->type_name("N")
      ->capture_default_str();
  convert_cmd->add_option("--trace-resolution", batch.options.trace_resolution,
                          "Colour traces: auto (a working size chosen for likeness) or full (exact, slower)")
      ->check(CLI::IsMember({"auto", "full"}))
      ->capture_default_str();
  convert_cmd->add_option("--jobs", batch.jobs,
                          "Files converted at the same time (default: one per processor, as memory allows)")
      ->check(CLI::Range(1u, 256u))
      ->type_name("N");
  convert_cmd->add_flag("--json", batch.json_lines, "One JSON object per file instead of text lines");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? EXIT_OK : EXIT_USAGE;
  }

  if (*inspect_cmd) return inspect(inspect_file);
  if (*call_cmd) return call(command_name, command_args);

  auto options = numeric_options(batch.options, speckle, precision, max_dimension, quality);
  if (!options) {
    std::cerr << options.error() << "\n";
    return EXIT_USAGE;
  }
  // Settings that no file could be converted with are a mistake on the command line, so they
  // are reported once, before any file is looked at.
  if (auto valid = convert::validate_options(*options); !valid) {
    std::cerr << valid.error() << "\n";
    return EXIT_USAGE;
  }
  batch.options = std::move(*options);
  return convert_batch(batch);
}

}  // namespace pictaro::cli
