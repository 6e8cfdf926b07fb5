/*
 * Turns a front end's unchecked ConvertOptions into ConvertSettings, and maps each setting enum
 * back to its table name. validate_options parses each text field against its ChoiceSetting table
 * and range-checks each number against its NumberSetting, returning the first failing check's
 * message. Only when every check passes does it fill a ConvertSettings, so callers never receive a
 * partly checked result. The name_of overloads search the same tables that parse_choice reads.
 */
#include "convert/options.h"

namespace pictaro::convert {
namespace {

// Both bounds are inclusive: a jpeg_quality of 1 or 100 passes, 0 fails.
bool within(std::int64_t value, const NumberSetting& setting) {
  return value >= setting.min && value <= setting.max;
}

}  // namespace

std::string_view name_of(OutputFormat format) { return choice_name(FORMAT_SETTING, format); }
std::string_view name_of(TracePreset preset) { return choice_name(PRESET_SETTING, preset); }
std::string_view name_of(ColorMode mode) { return choice_name(COLOR_MODE_SETTING, mode); }
std::string_view name_of(TraceResolution resolution) {
  return choice_name(TRACE_RESOLUTION_SETTING, resolution);
}
std::string_view name_of(SvgStyle style) { return choice_name(SVG_STYLE_SETTING, style); }
std::string_view name_of(MetadataChoice choice) { return choice_name(METADATA_SETTING, choice); }

Result<ConvertSettings> validate_options(const ConvertOptions& options) {
  const auto format = parse_choice(FORMAT_SETTING, options.format);
  if (!format) return fail("Unsupported destination format.");
  const auto preset = parse_choice(PRESET_SETTING, options.preset);
  if (!preset) return fail("Unsupported tracing preset.");
  const auto color_mode = parse_choice(COLOR_MODE_SETTING, options.color_mode);
  if (!color_mode) return fail("Unsupported color mode.");
  if (!within(options.jpeg_quality, JPEG_QUALITY_SETTING))
    return fail("JPEG quality must be from 1 to 100.");
  // The minimum is 0, so only values above 16384 fail; 0 means no limit.
  if (!within(options.max_dimension, MAX_DIMENSION_SETTING)) {
    return fail("Maximum dimension must be 16,384 pixels or below.");
  }
  // The speckle field is 64 bits wide: compare before any narrowing.
  if (options.speckle > static_cast<std::uint64_t>(SPECKLE_SETTING.max) ||
      !within(options.color_precision, COLOR_PRECISION_SETTING)) {
    return fail("Tracing parameters out of range.");
  }
  const auto resolution = parse_choice(TRACE_RESOLUTION_SETTING, options.trace_resolution);
  if (!resolution) return fail("Trace resolution must be \"auto\" or \"full\".");
  const auto svg_style = parse_choice(SVG_STYLE_SETTING, options.svg_style);
  if (!svg_style) return fail("SVG style must be \"compact\" or \"exact\".");
  // A value of 0 skips the range test; 1 is below FEWEST_COLORS and 65 is above the table's max,
  // so both fail.
  if (options.colors != 0 &&
      (options.colors < FEWEST_COLORS || !within(options.colors, COLORS_SETTING))) {
    return fail("Color count must be 0 (all colors) or from 2 to 64.");
  }
  const auto metadata = parse_choice(METADATA_SETTING, options.metadata);
  if (!metadata) return fail("Metadata must be \"strip\", \"keep\" or \"keep-no-location\".");

  // Every field is assigned below, so none of the struct's defaults survives into the result.
  ConvertSettings settings;
  settings.format = *format;
  settings.preset = *preset;
  settings.color_mode = *color_mode;
  // The check above keeps speckle at 128 or below, so narrowing it to 32 bits keeps its value.
  settings.speckle = static_cast<std::uint32_t>(options.speckle);
  settings.color_precision = options.color_precision;
  settings.max_dimension = options.max_dimension;
  settings.jpeg_quality = options.jpeg_quality;
  settings.trace_resolution = *resolution;
  settings.svg_style = *svg_style;
  settings.colors = options.colors;
  settings.metadata = *metadata;
  return settings;
}

}  // namespace pictaro::convert
