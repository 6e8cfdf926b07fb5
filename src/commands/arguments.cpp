/*
 * Decodes each command's JSON arguments into its typed struct. Every decoder looks keys up with
 * find_key, reads them in a fixed order, and returns the first failure it meets. Reasons are built
 * from describe, invalid_type and field_reason, then wrapped by frame into the "invalid args"
 * message the caller shows. Conversion options come either as an object or as a seven-element
 * array. Both forms fill the same seven fields through options_from, and the object form also
 * reads the optional settings afterwards.
 */
#include "commands/arguments.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace pictaro::commands {
namespace {

using nlohmann::json;

// For example, frame("path", "inspect_image", missing_key("inspect_image", "path")) gives "invalid
// args `path` for command `inspect_image`: command inspect_image missing required key path".
std::string frame(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string missing_key(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

// How a value that was not what we wanted is named in a reason.
std::string describe(const json& value) {
  // Numbers and booleans show their value, for example 5 gives "integer `5`". Strings, arrays and
  // objects show only their kind, never their content.
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

// For example, a boolean true where text was wanted gives "invalid type: boolean `true`, expected
// a string".
std::string invalid_type(const json& value, std::string_view expected) {
  std::string text = "invalid type: " + describe(value) + ", expected ";
  text.append(expected);
  return text;
}

// Arguments are looked up by key; an argument object that is not an object holds no keys.
const json* find_key(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(std::string(key));
  // The pointer aims into args itself, so it stays usable only while args lives unchanged.
  return it == args.end() ? nullptr : &*it;
}

// A key that is present but null is not missing: it fails the type check as "invalid type: null,
// expected a string".
Result<std::string> text_arg(const json& args, std::string_view command, std::string_view key) {
  const json* value = find_key(args, key);
  if (value == nullptr) return fail(frame(key, command, missing_key(command, key)));
  if (!value->is_string()) return fail(frame(key, command, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

std::string field_reason(std::string_view field, const std::string& reason) {
  std::string text = "field `";
  text.append(field).append("`: ").append(reason);
  return text;
}

// Unframed: the caller adds the key and command frame, or the options frame.
Result<std::string> text_field(const json& value, std::string_view field) {
  if (!value.is_string()) return fail(field_reason(field, invalid_type(value, "a string")));
  return value.get<std::string>();
}

// Only numbers written as integers are accepted: JSON readers keep 4 and 4.0 apart, and a
// literal too large for 64 bits arrives as a floating-point number, so it is refused here too.
template <class T>
Result<T> integer_field(const json& value, std::string_view field) {
  // True for unsigned types, whose minimum is 0, and false for signed ones.
  constexpr bool IS_UNSIGNED = std::numeric_limits<T>::min() == 0;
  const std::string expected = IS_UNSIGNED ? "an unsigned integer" : "an integer";
  const std::string range = "an integer from " + std::to_string(std::numeric_limits<T>::min()) +
                            " to " + std::to_string(std::numeric_limits<T>::max());
  // Values held as unsigned need only the upper bound. For T = std::uint32_t, 5000000000 exceeds
  // 4294967295 and fails with the range message.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fail(field_reason(field, "invalid value: " + describe(value) + ", expected " + range));
    }
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // A negative value for an unsigned field names the kind, not the range. For example, -1 gives
    // "invalid value: integer `-1`, expected an unsigned integer".
    if (number < 0 && IS_UNSIGNED) {
      return fail(
          field_reason(field, "invalid value: " + describe(value) + ", expected " + expected));
    }
    // Positive values are compared as uint64 so that signed and unsigned limits compare without
    // sign mixing. For T = std::int32_t, 3000000000 exceeds 2147483647 and fails.
    if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (number > 0 && static_cast<std::uint64_t>(number) >
                           static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      return fail(field_reason(field, "invalid value: " + describe(value) + ", expected " + range));
    }
    return static_cast<T>(number);
  }
  // Floats, text, booleans, null, arrays and objects all fail with the type message.
  return fail(field_reason(field, invalid_type(value, expected)));
}

// The keys in the order of the array form.
constexpr std::array<std::string_view, 7> OPTION_FIELDS = {
    convert::FORMAT_SETTING.key,          convert::PRESET_SETTING.key,
    convert::COLOR_MODE_SETTING.key,      convert::SPECKLE_SETTING.key,
    convert::COLOR_PRECISION_SETTING.key, convert::MAX_DIMENSION_SETTING.key,
    convert::JPEG_QUALITY_SETTING.key};
// These keys are read only from the object form and are never required.
constexpr std::string_view TRACE_RESOLUTION_FIELD = convert::TRACE_RESOLUTION_SETTING.key;
constexpr std::string_view SVG_STYLE_FIELD = convert::SVG_STYLE_SETTING.key;
constexpr std::string_view COLORS_FIELD = convert::COLORS_SETTING.key;

// Unlike the other field errors, this message has no "field `…`:" prefix.
std::string missing_field(std::size_t index) {
  return "missing field `" + std::string(OPTION_FIELDS[index]) + "`";
}

using OptionValues = std::array<const json*, OPTION_FIELDS.size()>;

// Reads the field at `index` of the array form into `field`: text, or an integer as wide as the
// field.
template <class T>
Status read_field(const OptionValues& values, std::size_t index, T& field) {
  // A null entry can only come from the object form, where the key was absent. The array form
  // fills every slot.
  if (!values[index]) return fail(missing_field(index));
  Result<T> read;
  // The field's own type picks the reader: text for strings, otherwise an integer checked against
  // that type's range.
  if constexpr (std::is_same_v<T, std::string>) {
    read = text_field(*values[index], OPTION_FIELDS[index]);
  } else {
    read = integer_field<T>(*values[index], OPTION_FIELDS[index]);
  }
  if (!read) return fail(std::move(read).error());
  field = std::move(*read);
  return {};
}

// Reads the seven fields in the fixed order; the first fault (a missing field or a bad value)
// is the one reported.
Result<convert::ConvertOptions> options_from(const OptionValues& values) {
  // Every read_field in the list runs before the loop starts, because the initializer list is
  // built first. The loop only picks the first failure in field order.
  convert::ConvertOptions options;
  for (Status read :
       {read_field(values, 0, options.format), read_field(values, 1, options.preset),
        read_field(values, 2, options.color_mode), read_field(values, 3, options.speckle),
        read_field(values, 4, options.color_precision),
        read_field(values, 5, options.max_dimension),
        read_field(values, 6, options.jpeg_quality)}) {
    if (!read) return fail(std::move(read).error());
  }
  return options;
}

// The optional settings, known only by their keys: absent means their defaults.
Status read_optional_text(const json& options, std::string_view key, std::string& field) {
  // An absent key leaves the field as the default-constructed options set it. A present non-string
  // value fails.
  const json* value = find_key(options, key);
  if (value == nullptr) return {};
  auto text = text_field(*value, key);
  if (!text) return fail(text.error());
  field = std::move(*text);
  return {};
}

// Optional too: absent means every colour of the picture.
Status read_colors(const json& options, convert::ConvertOptions& decoded) {
  const json* value = find_key(options, COLORS_FIELD);
  if (value == nullptr) return {};
  // Checked against the full std::uint32_t range, so 0 and 4294967295 both pass.
  auto colors = integer_field<std::uint32_t>(*value, COLORS_FIELD);
  if (!colors) return fail(colors.error());
  decoded.colors = *colors;
  return {};
}

// In the order of the options' fields; absent svgStyle means the compact spelling.
Status read_optional_settings(const json& options, convert::ConvertOptions& decoded) {
  // Read in the order trace resolution, svg style, colours, metadata. Settings read before a
  // failure are already written into decoded, but the failure is what gets returned.
  if (Status read = read_optional_text(options, TRACE_RESOLUTION_FIELD, decoded.trace_resolution);
      !read)
    return read;
  if (Status read = read_optional_text(options, SVG_STYLE_FIELD, decoded.svg_style); !read)
    return read;
  if (Status read = read_colors(options, decoded); !read) return read;
  return read_optional_text(options, convert::METADATA_SETTING.key, decoded.metadata);
}

}  // namespace

Result<convert::ConvertOptions> decode_options(const json& options) {
  // Every slot starts null, so a key the object lacks is reported as missing by read_field.
  OptionValues values{};
  if (options.is_object()) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = find_key(options, OPTION_FIELDS[i]);
    auto decoded = options_from(values);
    if (!decoded) return decoded;
    // Runs only after all seven required fields have decoded, so a bad required field is reported
    // first.
    if (Status read = read_optional_settings(options, *decoded); !read)
      return fail(std::move(read.error()));
    return decoded;
  }
  if (options.is_array()) {
    // The array must have exactly seven elements. Six elements, for example, give "invalid length
    // 6, expected an array of 7 elements".
    if (options.size() != values.size()) {
      return fail("invalid length " + std::to_string(options.size()) +
                  ", expected an array of 7 elements");
    }
    // The array form has no optional settings, so they keep their defaults.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = &options[i];
    return options_from(values);
  }
  // Any other JSON type, such as a string, gives "invalid type: a string, expected an options
  // object or an array of 7 elements".
  return fail(invalid_type(options, "an options object or an array of 7 elements"));
}

Result<InspectArgs> decode_inspect_args(const json& args) {
  auto path = text_arg(args, INSPECT_IMAGE, "path");
  if (!path) return fail(path.error());
  return InspectArgs{std::move(*path)};
}

Result<ConvertArgs> decode_convert_args(const json& args) {
  auto input_path = text_arg(args, CONVERT_IMAGE, "inputPath");
  if (!input_path) return fail(input_path.error());
  auto output_dir = text_arg(args, CONVERT_IMAGE, "outputDir");
  if (!output_dir) return fail(output_dir.error());

  // The options key is required, even though its value may take either form.
  const json* options = find_key(args, "options");
  if (options == nullptr)
    return fail(frame("options", CONVERT_IMAGE, missing_key(CONVERT_IMAGE, "options")));
  auto decoded = decode_options(*options);
  // decode_options returns an unframed reason, so here it is framed under the key "options".
  if (!decoded) return fail(frame("options", CONVERT_IMAGE, decoded.error()));
  // Optional: a call without it runs as before, unnamed.
  std::string job_id;
  // jobId is optional but, when present, must be text. A null jobId fails rather than counting as
  // absent.
  if (find_key(args, "jobId") != nullptr) {
    auto named = text_arg(args, CONVERT_IMAGE, "jobId");
    if (!named) return fail(named.error());
    job_id = std::move(*named);
  }
  // relative_dir starts empty and is filled only if the key is sent.
  ConvertArgs converted{
      std::move(*input_path), std::move(*output_dir), std::move(*decoded), std::move(job_id), {}};
  // Read last, so failures in the paths, options or jobId are reported before a bad relativeDir.
  if (const json* relative_dir = find_key(args, "relativeDir"); relative_dir != nullptr) {
    if (!relative_dir->is_string())
      return fail(frame("relativeDir", CONVERT_IMAGE, invalid_type(*relative_dir, "a string")));
    converted.relative_dir = relative_dir->get<std::string>();
  }
  return converted;
}

Result<JobArgs> decode_job_args(const json& args, std::string_view command) {
  // Shared by cancel_job and job_progress, so the caller passes the command name used in the
  // message.
  auto job_id = text_arg(args, command, "jobId");
  if (!job_id) return fail(job_id.error());
  return JobArgs{std::move(*job_id)};
}

namespace {

// Accepts integers and floats alike by reading them as double. Its messages are unframed;
// decode_render_preview_args frames them under "region".
Result<double> finite_number(const json& region, std::string_view field) {
  const json* value = find_key(region, field);
  if (value == nullptr) return fail("missing field `" + std::string(field) + "`");
  if (!value->is_number()) return fail(field_reason(field, invalid_type(*value, "a number")));
  const double number = value->get<double>();
  // NaN and infinities are refused with their own reason.
  if (!std::isfinite(number)) return fail(field_reason(field, "not a finite number"));
  return number;
}

Result<PreviewRegion> decode_region(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "an object {x, y, width, height}"));
  PreviewRegion region;
  // Pairs each key with the member it fills, so one loop reads x, y, width and height in that
  // order and stops at the first failure.
  const std::array<std::pair<std::string_view, double*>, 4> fields = {
      {{"x", &region.x}, {"y", &region.y}, {"width", &region.width}, {"height", &region.height}}};
  for (const auto& [name, target] : fields) {
    auto number = finite_number(value, name);
    if (!number) return fail(std::move(number.error()));
    *target = *number;
  }
  // Zero or negative sizes fail. x and y may be any finite number, negative included.
  if (!(region.width > 0.0) || !(region.height > 0.0))
    return fail("the region's width and height must be above 0");
  return region;
}

}  // namespace

Result<RenderPreviewArgs> decode_render_preview_args(const json& args) {
  auto path = text_arg(args, RENDER_PREVIEW, "path");
  if (!path) return fail(path.error());
  const json* side = find_key(args, "maxSide");
  if (side == nullptr)
    return fail(frame("maxSide", RENDER_PREVIEW, missing_key(RENDER_PREVIEW, "maxSide")));
  // maxSide must be stored as an integer, so 4.0 fails even though it is whole. It must also lie
  // from 1 to MAX_PREVIEW_SIDE: 0 fails and 4096 passes.
  if (!side->is_number_integer() || side->get<std::int64_t>() < 1 ||
      side->get<std::int64_t>() > MAX_PREVIEW_SIDE) {
    return fail(frame("maxSide", RENDER_PREVIEW,
                      "expected a whole number from 1 to " + std::to_string(MAX_PREVIEW_SIDE)));
  }
  // The range check above keeps the value within 1 to MAX_PREVIEW_SIDE, so the cast keeps it
  // unchanged.
  RenderPreviewArgs decoded{std::move(*path), static_cast<std::uint32_t>(side->get<std::int64_t>()),
                            std::nullopt};
  // An absent or null region both leave region as nullopt; any other value must decode fully.
  if (const json* region = find_key(args, "region"); region != nullptr && !region->is_null()) {
    auto read = decode_region(*region);
    if (!read) return fail(frame("region", RENDER_PREVIEW, read.error()));
    decoded.region = *read;
  }
  return decoded;
}

Result<ListFolderArgs> decode_list_folder_args(const json& args) {
  auto path = text_arg(args, LIST_FOLDER, "path");
  if (!path) return fail(path.error());
  // recursive defaults to false. A non-boolean such as 1 fails instead of being converted.
  ListFolderArgs decoded{std::move(*path), false};
  if (const json* recursive = find_key(args, "recursive"); recursive != nullptr) {
    if (!recursive->is_boolean())
      return fail(frame("recursive", LIST_FOLDER, invalid_type(*recursive, "a boolean")));
    decoded.recursive = recursive->get<bool>();
  }
  return decoded;
}

}  // namespace pictaro::commands
