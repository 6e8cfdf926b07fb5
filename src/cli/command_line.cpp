/*
 * Builds the pictaro command line on the CLI11 parser, with three subcommands: inspect, call and
 * convert. Convert's choice settings are checked by the parser against their names, while its
 * numeric settings arrive as text and are parsed here. run parses the arguments, sends inspect and
 * call straight on, and for convert reads the numbers, validates the whole set of options, expands
 * folders into inputs and hands the batch to convert_batch. Any usage error, whether from the
 * parser, a number or validation, returns EXIT_USAGE before the inputs are expanded.
 */
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "common/version.h"

namespace pictaro::cli {
namespace {

// Numbers are parsed here rather than by the parser library so that "4.0", "-1" for an
// unsigned setting, or a value too wide for its field are usage errors, not silent wraps.
template <class T>
std::optional<T> parse_integer(const std::string& text) {
  // The value is read only when parsing succeeded, so its zero start never reaches a caller.
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Three cases are refused: a from_chars error (no digits, a '-' for an unsigned T, or a value
  // too wide for T), text left over after the digits (for "4.0" the parse stops at '.'), and empty
  // text.
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// The message names the flag, repeats the text as given and states the setting's own min and max.
std::string bad_number(const convert::NumberSetting& setting, const std::string& text) {
  return std::string(setting.flag) + ": '" + text + "' is not a whole number from " +
         std::to_string(setting.min) + " to " + std::to_string(setting.max);
}

// A text too long for its field is refused with the setting's own range; a number that fits but
// lies outside that range is left for option validation, whose message is the page's too.
template <class T>
Status read_number(const convert::NumberSetting& setting, const std::string& text, T& field) {
  // The text is parsed in the field's own type, so how wide a number may be depends on that field.
  const auto value = parse_integer<T>(text);
  if (!value) return fail(bad_number(setting, text));
  // The field changes only on success; a value that fits T but lies outside min..max is still
  // stored here.
  field = *value;
  return {};
}

// The options come in by value and go back out with the five numeric fields filled in, or with the
// first error.
Result<convert::ConvertOptions> numeric_options(
    convert::ConvertOptions options, const std::string& speckle, const std::string& precision,
    const std::string& max_dimension, const std::string& quality, const std::string& colors) {
  // All five reads run while this list is built, before the loop starts, so a later field may
  // already be set when an earlier read has failed; those options are then thrown away. The loop
  // reports the first failure in list order.
  for (Status read :
       {read_number(convert::SPECKLE_SETTING, speckle, options.speckle),
        read_number(convert::COLOR_PRECISION_SETTING, precision, options.color_precision),
        read_number(convert::MAX_DIMENSION_SETTING, max_dimension, options.max_dimension),
        read_number(convert::JPEG_QUALITY_SETTING, quality, options.jpeg_quality),
        read_number(convert::COLORS_SETTING, colors, options.colors)}) {
    if (!read) return fail(std::move(read.error()));
  }
  return options;
}

template <class E>
std::vector<std::string> names(const convert::ChoiceSetting<E>& setting) {
  // The names keep the setting's order, and both the parser's IsMember check and the help text use
  // them.
  std::vector<std::string> list;
  for (const auto& choice : setting.choices) list.emplace_back(choice.name);
  return list;
}

// "a, b or c"
template <class E>
std::string spoken_list(const convert::ChoiceSetting<E>& setting) {
  const std::vector<std::string> list = names(setting);
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // For the names a, b and c: i=1 adds ", " and i=2 adds " or ", giving "a, b or c". Two names
    // give "a or b", and a single name stands alone.
    if (i > 0) text += i + 1 == list.size() ? " or " : ", ";
    text += list[i];
  }
  return text;
}

std::string range_text(const convert::NumberSetting& setting) {
  return std::to_string(setting.min) + " to " + std::to_string(setting.max);
}

template <class E>
CLI::Option* add_choice(CLI::App* command, const convert::ChoiceSetting<E>& setting,
                        std::string& field, const std::string& description) {
  // The field starts as the fallback's name, so an absent flag yields the fallback, and
  // capture_default_str shows it in the help.
  field = std::string(choice_name(setting, setting.fallback));
  // Any other name fails at parse time as a ParseError, which run turns into EXIT_USAGE.
  return command->add_option(std::string(setting.flag), field, description)
      ->check(CLI::IsMember(names(setting)))
      ->capture_default_str();
}

CLI::Option* add_number(CLI::App* command, const convert::NumberSetting& setting, std::string& text,
                        const std::string& description) {
  // The default is the fallback written as text, so parse_integer reads it back unchanged when the
  // flag is not given.
  text = std::to_string(setting.fallback);
  return command->add_option(std::string(setting.flag), text, description)
      ->type_name("N")
      ->capture_default_str();
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{"Pictaro Pro: convert pictures and trace them into SVG, without a window.",
               "pictaro"};
  // Exactly one subcommand is required, so only one of the three branches below can apply.
  app.require_subcommand(1);
  app.set_version_flag("--version", "pictaro " + std::string(VERSION));

  std::string inspect_file;
  auto* inspect_cmd =
      app.add_subcommand("inspect", "Print the inspect_image record of FILE as JSON");
  inspect_cmd->add_option("FILE", inspect_file, "Picture to inspect")->required();

  std::string command_name, command_args;
  auto* call_cmd =
      app.add_subcommand("call", "Send one command through the desktop bridge's dispatch");
  call_cmd
      ->add_option("COMMAND", command_name,
                   "inspect_image, convert_image, list_folder, render_preview, cancel_job or "
                   "job_progress")
      ->required();
  call_cmd->add_option("JSON", command_args, "The argument object as JSON")->required();

  BatchRequest batch;
  std::vector<std::string> named_inputs;
  bool recursive = false;
  convert::ConvertOptions requested;
  // The numeric flags land in these strings and become numbers only after parsing, through
  // numeric_options.
  std::string speckle, precision, max_dimension, quality, colors;
  auto* convert_cmd =
      app.add_subcommand("convert", "Convert every FILE into DIR with the same settings");
  convert_cmd->add_option("FILE", named_inputs, "Pictures to convert, or folders of them")
      ->required();
  convert_cmd
      ->add_option("-o,--output", batch.output_dir, "Folder that receives the converted files")
      ->required()
      ->type_name("DIR");
  add_choice(convert_cmd, convert::FORMAT_SETTING, requested.format,
             spoken_list(convert::FORMAT_SETTING));
  add_choice(convert_cmd, convert::PRESET_SETTING, requested.preset,
             "Tracing preset: " + spoken_list(convert::PRESET_SETTING));
  add_choice(convert_cmd, convert::COLOR_MODE_SETTING, requested.color_mode,
             "Tracing in " + spoken_list(convert::COLOR_MODE_SETTING));
  add_number(convert_cmd, convert::SPECKLE_SETTING, speckle,
             "Speckle size in pixels (" + range_text(convert::SPECKLE_SETTING) + ")");
  add_number(convert_cmd, convert::COLOR_PRECISION_SETTING, precision,
             "Colour precision in bits (" + range_text(convert::COLOR_PRECISION_SETTING) + ")");
  add_number(convert_cmd, convert::COLORS_SETTING, colors,
             "Colour traces: reduce the picture to N colours first (2 to 64), 0 for all colours");
  add_number(convert_cmd, convert::MAX_DIMENSION_SETTING, max_dimension,
             "Longest side in pixels, 0 for no limit");
  add_number(convert_cmd, convert::JPEG_QUALITY_SETTING, quality,
             "JPEG quality (" + range_text(convert::JPEG_QUALITY_SETTING) + ")");
  add_choice(
      convert_cmd, convert::TRACE_RESOLUTION_SETTING, requested.trace_resolution,
      "Colour traces: auto (a working size chosen for likeness, within 50,000 paths and 4x the "
      "source's size) or full (exact, whatever its size)");
  add_choice(convert_cmd, convert::SVG_STYLE_SETTING, requested.svg_style,
             "SVG text: compact (the same picture in fewer bytes) or exact (the long-standing "
             "text)");
  add_choice(convert_cmd, convert::METADATA_SETTING, requested.metadata,
             "Exif, XMP and colour profile of raster outputs: strip, keep, or keep-no-location "
             "(all but where the picture was taken)");
  // The parser limits --jobs to 1..256; when the flag is left out the field stays 0, which means
  // one job per processor.
  convert_cmd
      ->add_option(
          "--jobs", batch.jobs,
          "Files converted at the same time (default: one per processor, as memory allows)")
      ->check(CLI::Range(1u, 256u))
      ->type_name("N");
  convert_cmd->add_flag(
      "--recursive", recursive,
      "Folders: their sub-folders' pictures too, into the same sub-folders of DIR");
  convert_cmd->add_flag("--json", batch.json_lines,
                        "One JSON object per file instead of text lines");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version requests also arrive here as parse errors; app.exit prints them and returns
    // 0, so they count as success.
    const int code = app.exit(error);
    return code == 0 ? EXIT_OK : EXIT_USAGE;
  }

  if (*inspect_cmd) return inspect(inspect_file);
  if (*call_cmd) return call(command_name, command_args);

  // Only convert gets this far, since inspect and call have already returned.
  auto options =
      numeric_options(std::move(requested), speckle, precision, max_dimension, quality, colors);
  if (!options) {
    std::cerr << options.error() << "\n";
    return EXIT_USAGE;
  }
  // Settings that no file could be converted with are a mistake on the command line, so they
  // are reported once, before any file is looked at.
  auto settings = convert::validate_options(*options);
  if (!settings) {
    std::cerr << settings.error() << "\n";
    return EXIT_USAGE;
  }
  // The batch receives the validated settings, not the raw options.
  batch.options = *settings;
  // What each folder added goes to standard error, so that standard output keeps exactly one
  // line per converted file.
  batch.inputs = expand_inputs(named_inputs, recursive, std::cerr);
  return convert_batch(batch);
}

}  // namespace pictaro::cli
