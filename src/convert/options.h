#pragma once

// The conversion settings: their names, defaults and accepted ranges in one table. Front ends
// (the command line, the command decoding) hand in the texts and numbers they were given;
// validate_options turns them into ConvertSettings once, and everything past it compares enums.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pictaro::convert {

enum class OutputFormat { svg, png, jpeg, webp, bmp };
enum class TracePreset { poster, photo, bw };
enum class ColorMode { color, binary };
// Colour traces only: a working size chosen for likeness, or the picture's own.
enum class TraceResolution { automatic, full };
// How a traced document is spelled: compact (the same picture in fewer bytes) or exact (the
// long-standing text, byte for byte).
enum class SvgStyle { compact, exact };
// What a raster output carries of the source's Exif, XMP and colour profile: nothing but the
// profile its colours need (strip), all of it, or all of it but where it was taken.
enum class MetadataChoice { strip, keep, keep_no_location };

template <class E>
struct Choice {
  E value;
  std::string_view name;
};

// A text setting: its JSON key, its command-line flag, its default and its accepted names. The
// names are listed in the order the command line offers them.
template <class E>
struct ChoiceSetting {
  std::string_view key;
  std::string_view flag;
  E fallback;
  std::span<const Choice<E>> choices;
};

// A whole-number setting; the range is what validation accepts, whatever the field's width.
struct NumberSetting {
  std::string_view key;
  std::string_view flag;
  std::int64_t fallback;
  std::int64_t min;
  std::int64_t max;
};

inline constexpr Choice<OutputFormat> OUTPUT_FORMAT_NAMES[] = {
    {OutputFormat::svg, "svg"},   {OutputFormat::png, "png"}, {OutputFormat::jpeg, "jpeg"},
    {OutputFormat::webp, "webp"}, {OutputFormat::bmp, "bmp"},
};
inline constexpr Choice<TracePreset> TRACE_PRESET_NAMES[] = {
    {TracePreset::poster, "poster"}, {TracePreset::photo, "photo"}, {TracePreset::bw, "bw"}};
inline constexpr Choice<ColorMode> COLOR_MODE_NAMES[] = {{ColorMode::color, "color"},
                                                         {ColorMode::binary, "binary"}};
inline constexpr Choice<TraceResolution> TRACE_RESOLUTION_NAMES[] = {
    {TraceResolution::automatic, "auto"}, {TraceResolution::full, "full"}};
inline constexpr Choice<SvgStyle> SVG_STYLE_NAMES[] = {{SvgStyle::compact, "compact"},
                                                       {SvgStyle::exact, "exact"}};
inline constexpr Choice<MetadataChoice> METADATA_NAMES[] = {
    {MetadataChoice::strip, "strip"},
    {MetadataChoice::keep, "keep"},
    {MetadataChoice::keep_no_location, "keep-no-location"}};

inline constexpr ChoiceSetting<OutputFormat> FORMAT_SETTING{"format", "--format", OutputFormat::svg,
                                                            OUTPUT_FORMAT_NAMES};
inline constexpr ChoiceSetting<TracePreset> PRESET_SETTING{"preset", "--preset",
                                                           TracePreset::poster, TRACE_PRESET_NAMES};
inline constexpr ChoiceSetting<ColorMode> COLOR_MODE_SETTING{"colorMode", "--color-mode",
                                                             ColorMode::color, COLOR_MODE_NAMES};
inline constexpr NumberSetting SPECKLE_SETTING{"speckle", "--speckle", 4, 0, 128};
inline constexpr NumberSetting COLOR_PRECISION_SETTING{"colorPrecision", "--precision", 6, 1, 8};
inline constexpr NumberSetting MAX_DIMENSION_SETTING{"maxDimension", "--max-dimension", 0, 0,
                                                     16384};
inline constexpr NumberSetting JPEG_QUALITY_SETTING{"jpegQuality", "--quality", 90, 1, 100};
// The settings a request may leave out.
inline constexpr ChoiceSetting<TraceResolution> TRACE_RESOLUTION_SETTING{
    "traceResolution", "--trace-resolution", TraceResolution::automatic, TRACE_RESOLUTION_NAMES};
inline constexpr ChoiceSetting<SvgStyle> SVG_STYLE_SETTING{"svgStyle", "--svg-style",
                                                           SvgStyle::compact, SVG_STYLE_NAMES};

// Colour traces: 0 keeps every colour; 2 to 64 first reduces the picture to that many. A request
// may leave it out. One colour is no choice: it would fill the whole picture.
inline constexpr NumberSetting COLORS_SETTING{"colors", "--colors", 0, 0, 64};
inline constexpr std::int64_t FEWEST_COLORS = 2;
inline constexpr ChoiceSetting<MetadataChoice> METADATA_SETTING{
    "metadata", "--metadata", MetadataChoice::strip, METADATA_NAMES};

constexpr std::uint32_t MAX_DIMENSION_LIMIT = static_cast<std::uint32_t>(MAX_DIMENSION_SETTING.max);

// The settings as a front end received them, in the order of their JSON array form: any text,
// and numbers as wide as their JSON fields. Nothing here has been checked yet.
struct ConvertOptions {
  std::string format;
  std::string preset;
  std::string color_mode;
  std::uint64_t speckle = 0;
  std::int32_t color_precision = 0;
  std::uint32_t max_dimension = 0;  // 0: no limit
  std::uint8_t jpeg_quality = 0;
  std::string trace_resolution = std::string(TRACE_RESOLUTION_SETTING.choices[0].name);
  std::string svg_style = std::string(SVG_STYLE_SETTING.choices[0].name);
  std::uint32_t colors = 0;
  std::string metadata = std::string(METADATA_SETTING.choices[0].name);
};

// Checked settings; a default-constructed one holds every default.
struct ConvertSettings {
  OutputFormat format = FORMAT_SETTING.fallback;
  TracePreset preset = PRESET_SETTING.fallback;
  ColorMode color_mode = COLOR_MODE_SETTING.fallback;
  std::uint32_t speckle = static_cast<std::uint32_t>(SPECKLE_SETTING.fallback);
  std::int32_t color_precision = static_cast<std::int32_t>(COLOR_PRECISION_SETTING.fallback);
  std::uint32_t max_dimension = static_cast<std::uint32_t>(MAX_DIMENSION_SETTING.fallback);
  std::uint8_t jpeg_quality = static_cast<std::uint8_t>(JPEG_QUALITY_SETTING.fallback);
  TraceResolution trace_resolution = TRACE_RESOLUTION_SETTING.fallback;
  SvgStyle svg_style = SVG_STYLE_SETTING.fallback;
  std::uint32_t colors = static_cast<std::uint32_t>(COLORS_SETTING.fallback);
  MetadataChoice metadata = METADATA_SETTING.fallback;
};

// Byte-for-byte: "SVG", "jpg" and " png" are no names.
template <class E>
constexpr std::optional<E> parse_choice(const ChoiceSetting<E>& setting, std::string_view text) {
  for (const Choice<E>& choice : setting.choices) {
    if (choice.name == text) return choice.value;
  }
  return std::nullopt;
}

template <class E>
constexpr std::string_view choice_name(const ChoiceSetting<E>& setting, E value) {
  for (const Choice<E>& choice : setting.choices) {
    if (choice.value == value) return choice.name;
  }
  return {};
}

std::string_view name_of(OutputFormat format);
std::string_view name_of(TracePreset preset);
std::string_view name_of(ColorMode mode);
std::string_view name_of(TraceResolution resolution);
std::string_view name_of(SvgStyle style);
std::string_view name_of(MetadataChoice choice);

// Checks every field whatever the format, in a fixed order; the first failure's message wins.
Result<ConvertSettings> validate_options(const ConvertOptions& options);

}  // namespace pictaro::convert
