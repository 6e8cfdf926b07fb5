/*
 * Tests for the argument decoders decode_inspect_args, decode_convert_args and decode_options.
 * Refused inputs must produce a message that starts with "invalid args `<key>` for command
 * `<command>`: " and names the field at fault. Accepted inputs must fill every ConvertOptions
 * field. Both kinds are table-driven. Refused cases give the whole argument object as text.
 * Accepted cases give only the options, which convert_args wraps with a fixed input path and
 * output folder. with_option and without_option start from GOOD_OPTIONS and change a single key,
 * so each refused case carries exactly one fault.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace pictaro::commands {
namespace {

using nlohmann::json;

// Every options fault shares this prefix, so those cases pair it with a fragment naming the field
// or the kind of fault.
const std::string OPTIONS_FRAME = "invalid args `options` for command `convert_image`: ";

// A convert_image argument object whose options are `options_text` (JSON).
json convert_args(const std::string& options_text) {
  // options_text is spliced in as raw text, so it must be valid JSON; otherwise json::parse throws
  // while the test cases are being built, before any assertion runs.
  return json::parse(R"({"inputPath":"in.png","outputDir":"out","options":)" + options_text + "}");
}

// These seven keys are what the refused cases treat as required. traceResolution, svgStyle, colors
// and metadata are left out, so the decoder must supply the same defaults that a ConvertOptions
// aggregate gets when those members are not given.
const std::string GOOD_OPTIONS =
    R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90})";

// One refused input: which decoder to run, the raw JSON, and two checks on the resulting error
// message.
struct RefusedCase {
  // Used as the gtest parameter name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string command;  // which decoder to run
  std::string args;     // the whole argument object as JSON text
  // Must match from the first character of the message, not just appear somewhere in it.
  std::string expected_prefix;
  std::string expected_part;  // must also appear in the message ("" = nothing more)
};

// Parameterised fixture that runs each RefusedCase through its decoder.
class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

// Runs one refused case and checks both the leading frame and the extra fragment of the error
// text.
TEST_P(RefusedArguments, GiveTheFramedMessage) {
  const RefusedCase& c = GetParam();
  const json args = json::parse(c.args);
  // Only "inspect_image" selects the inspect decoder; any other command string is sent to the
  // convert decoder.
  const std::string message = c.command == "inspect_image" ? decode_inspect_args(args).error()
                                                           : decode_convert_args(args).error();
  // rfind with start position 0 can only match at position 0, so it returns 0 exactly when the
  // message begins with the prefix.
  EXPECT_EQ(message.rfind(c.expected_prefix, 0), 0u) << message;
  // An empty expected_part is found at position 0, so cases with "" check only the prefix.
  EXPECT_NE(message.find(c.expected_part), std::string::npos) << message;
}

// The value is parsed as JSON before it is stored. This is how "4.0" becomes a float and "\"4\"" a
// string. "4e0" also becomes the float 4.0. "18446744073709551616" is one past the unsigned 64-bit
// maximum, so the library keeps it as a float, and that case really tests that a float is refused.
std::string with_option(const std::string& key, const std::string& value) {
  json options = json::parse(GOOD_OPTIONS);
  options[key] = json::parse(value);
  return R"({"inputPath":"in.png","outputDir":"out","options":)" + options.dump() + "}";
}

// Drops a single required key so the case tests the missing-field message for that key alone.
std::string without_option(const std::string& key) {
  json options = json::parse(GOOD_OPTIONS);
  options.erase(key);
  return R"({"inputPath":"in.png","outputDir":"out","options":)" + options.dump() + "}";
}

// The options array form is positional with exactly seven entries, so lengths 6 and 8 are refused.
// Width limits show in the cases: jpegQuality refuses 256, maxDimension refuses 2^32, and
// colorPrecision refuses values just outside the signed 32-bit range. Decoding stops at the first
// bad top-level key. A null inputPath is reported even though outputDir and options are also
// absent. A non-object argument is reported as a missing key.
INSTANTIATE_TEST_SUITE_P(
    Decoding, RefusedArguments,
    ::testing::Values(
        RefusedCase{"inspect_without_path", "inspect_image", R"({})",
                    "invalid args `path` for command `inspect_image`: command inspect_image "
                    "missing required key path",
                    ""},
        RefusedCase{"inspect_args_not_an_object", "inspect_image", R"(["a.png"])",
                    "invalid args `path` for command `inspect_image`: command inspect_image "
                    "missing required key path",
                    ""},
        RefusedCase{"inspect_path_not_text", "inspect_image", R"({"path":5})",
                    "invalid args `path` for command `inspect_image`: ", "integer `5`"},
        RefusedCase{"convert_without_input", "convert_image", R"({"outputDir":"out","options":[]})",
                    "invalid args `inputPath` for command `convert_image`: command convert_image "
                    "missing required key inputPath",
                    ""},
        RefusedCase{"input_checked_before_folder", "convert_image", R"({"inputPath":null})",
                    "invalid args `inputPath` for command `convert_image`: ", "null"},
        RefusedCase{"convert_without_folder", "convert_image",
                    R"({"inputPath":"a.png","options":{}})",
                    "invalid args `outputDir` for command `convert_image`: command convert_image "
                    "missing required key outputDir",
                    ""},
        RefusedCase{"convert_without_options", "convert_image",
                    R"({"inputPath":"a.png","outputDir":"o"})",
                    "invalid args `options` for command `convert_image`: command convert_image "
                    "missing required key options",
                    ""},
        RefusedCase{"options_missing_speckle", "convert_image", without_option("speckle"),
                    OPTIONS_FRAME, "missing field `speckle`"},
        RefusedCase{"options_missing_quality", "convert_image", without_option("jpegQuality"),
                    OPTIONS_FRAME, "missing field `jpegQuality`"},
        RefusedCase{"options_as_text", "convert_image", convert_args(R"("svg")").dump(),
                    OPTIONS_FRAME, "a string"},
        RefusedCase{"options_array_too_short", "convert_image",
                    convert_args(R"(["svg","poster","color",4,6,0])").dump(), OPTIONS_FRAME,
                    "invalid length 6"},
        RefusedCase{"options_array_too_long", "convert_image",
                    convert_args(R"(["svg","poster","color",4,6,0,90,1])").dump(), OPTIONS_FRAME,
                    "invalid length 8"},
        RefusedCase{"format_not_text", "convert_image", with_option("format", "1"), OPTIONS_FRAME,
                    "`format`"},
        RefusedCase{"speckle_with_fraction", "convert_image", with_option("speckle", "4.0"),
                    OPTIONS_FRAME, "`speckle`"},
        RefusedCase{"speckle_with_exponent", "convert_image", with_option("speckle", "4e0"),
                    OPTIONS_FRAME, "`speckle`"},
        RefusedCase{"speckle_negative", "convert_image", with_option("speckle", "-1"),
                    OPTIONS_FRAME, "`speckle`"},
        RefusedCase{"speckle_beyond_64_bits", "convert_image",
                    with_option("speckle", "18446744073709551616"), OPTIONS_FRAME, "`speckle`"},
        RefusedCase{"speckle_as_text", "convert_image", with_option("speckle", R"("4")"),
                    OPTIONS_FRAME, "`speckle`"},
        RefusedCase{"quality_300", "convert_image", with_option("jpegQuality", "300"),
                    OPTIONS_FRAME, "`jpegQuality`"},
        RefusedCase{"quality_256", "convert_image", with_option("jpegQuality", "256"),
                    OPTIONS_FRAME, "`jpegQuality`"},
        RefusedCase{"quality_negative", "convert_image", with_option("jpegQuality", "-1"),
                    OPTIONS_FRAME, "`jpegQuality`"},
        RefusedCase{"dimension_beyond_32_bits", "convert_image",
                    with_option("maxDimension", "4294967296"), OPTIONS_FRAME, "`maxDimension`"},
        RefusedCase{"precision_above_int32", "convert_image",
                    with_option("colorPrecision", "2147483648"), OPTIONS_FRAME, "`colorPrecision`"},
        RefusedCase{"precision_below_int32", "convert_image",
                    with_option("colorPrecision", "-2147483649"), OPTIONS_FRAME,
                    "`colorPrecision`"},
        RefusedCase{"precision_boolean", "convert_image", with_option("colorPrecision", "true"),
                    OPTIONS_FRAME, "`colorPrecision`"},
        // Fields are read in order: the earlier fault is the one reported.
        RefusedCase{
            "first_fault_wins", "convert_image",
            convert_args(
                R"({"format":"svg","preset":7,"colorMode":"color","colorPrecision":6,"maxDimension":0,"jpegQuality":90})")
                .dump(),
            OPTIONS_FRAME, "`preset`"},
        RefusedCase{"trace_resolution_number", "convert_image",
                    with_option("traceResolution", "1024"), OPTIONS_FRAME,
                    "field `traceResolution`: invalid type: integer `1024`, expected a string"},
        RefusedCase{"trace_resolution_null", "convert_image",
                    with_option("traceResolution", "null"), OPTIONS_FRAME, "`traceResolution`"},
        RefusedCase{"svg_style_number", "convert_image", with_option("svgStyle", "1"),
                    OPTIONS_FRAME,
                    "field `svgStyle`: invalid type: integer `1`, expected a string"},
        RefusedCase{"svg_style_null", "convert_image", with_option("svgStyle", "null"),
                    OPTIONS_FRAME, "`svgStyle`"},
        RefusedCase{"colors_text", "convert_image", with_option("colors", "\"8\""), OPTIONS_FRAME,
                    "field `colors`: invalid type: a string, expected an unsigned integer"},
        RefusedCase{"colors_negative", "convert_image", with_option("colors", "-8"), OPTIONS_FRAME,
                    "`colors`"},
        RefusedCase{"metadata_boolean", "convert_image", with_option("metadata", "true"),
                    OPTIONS_FRAME,
                    "field `metadata`: invalid type: boolean `true`, expected a string"},
        RefusedCase{"array_element_type", "convert_image",
                    convert_args(R"(["svg","poster","color",4,6.5,0,90])").dump(), OPTIONS_FRAME,
                    "`colorPrecision`"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// One accepted options text and the ConvertOptions it must decode to.
struct AcceptedCase {
  const char* name;
  std::string options;  // JSON text
  // Built by aggregate initialisation in the order format, preset, color_mode, speckle,
  // color_precision, max_dimension, jpeg_quality, trace_resolution, svg_style, colors, metadata.
  // Members left out keep their defaults. Later cases therefore spell out "auto" and "compact"
  // only to reach colors or metadata.
  convert::ConvertOptions expected;
};

// Parameterised fixture that runs each AcceptedCase through decode_convert_args.
class AcceptedOptions : public ::testing::TestWithParam<AcceptedCase> {};

// Compares all eleven fields one by one, so a field that decodes wrongly is named in the failure
// output.
TEST_P(AcceptedOptions, DecodeEveryField) {
  const AcceptedCase& c = GetParam();
  auto decoded = decode_convert_args(convert_args(c.options));
  // ASSERT rather than EXPECT, so a failed decode stops the test before decoded is dereferenced.
  ASSERT_TRUE(decoded) << decoded.error();
  const convert::ConvertOptions& got = decoded->options;
  EXPECT_EQ(got.format, c.expected.format);
  EXPECT_EQ(got.preset, c.expected.preset);
  EXPECT_EQ(got.color_mode, c.expected.color_mode);
  EXPECT_EQ(got.speckle, c.expected.speckle);
  EXPECT_EQ(got.color_precision, c.expected.color_precision);
  EXPECT_EQ(got.max_dimension, c.expected.max_dimension);
  EXPECT_EQ(got.jpeg_quality, c.expected.jpeg_quality);
  EXPECT_EQ(got.trace_resolution, c.expected.trace_resolution);
  EXPECT_EQ(got.svg_style, c.expected.svg_style);
  EXPECT_EQ(got.colors, c.expected.colors);
  EXPECT_EQ(got.metadata, c.expected.metadata);
}

// Both the object and the positional array forms are accepted, and unknown keys such as "dpi" are
// ignored. Decoding checks only type and width. For example, quality 0, speckle 129 and precision
// -3 all pass here. The widest values show the field widths: speckle takes the unsigned 64-bit
// maximum, colorPrecision takes signed 32-bit values down to -2147483648, and jpegQuality takes up
// to 255.
INSTANTIATE_TEST_SUITE_P(
    Decoding, AcceptedOptions,
    ::testing::Values(
        AcceptedCase{"object", GOOD_OPTIONS, {"svg", "poster", "color", 4, 6, 0, 90}},
        AcceptedCase{"array",
                     R"(["png","bw","binary",128,8,16384,100])",
                     {"png", "bw", "binary", 128, 8, 16384, 100}},
        AcceptedCase{
            "extra_key_ignored",
            R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"dpi":300})",
            {"svg", "poster", "color", 4, 6, 0, 90}},
        // Range rules inside the field's width belong to option validation, not to decoding.
        AcceptedCase{"out_of_range_but_fits",
                     R"(["jpg","Poster"," color",129,-3,4294967295,0])",
                     {"jpg", "Poster", " color", 129, -3, 4294967295u, 0}},
        AcceptedCase{"widest_values",
                     R"(["svg","photo","color",18446744073709551615,2147483647,0,255])",
                     {"svg", "photo", "color", 18446744073709551615ull, 2147483647, 0, 255}},
        AcceptedCase{
            "trace_resolution_full",
            R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"traceResolution":"full"})",
            {"svg", "poster", "color", 4, 6, 0, 90, "full"}},
        // Any text is taken here; option validation names the accepted values.
        AcceptedCase{
            "trace_resolution_unknown_text",
            R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"traceResolution":"half"})",
            {"svg", "poster", "color", 4, 6, 0, 90, "half"}},
        AcceptedCase{
            "svg_style_exact",
            R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"svgStyle":"exact"})",
            {"svg", "poster", "color", 4, 6, 0, 90, "auto", "exact"}},
        AcceptedCase{
            "svg_style_unknown_text",
            R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"svgStyle":"pretty"})",
            {"svg", "poster", "color", 4, 6, 0, 90, "auto", "pretty"}},
        AcceptedCase{
            "colors_8",
            R"({"format":"svg","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"colors":8})",
            {"svg", "poster", "color", 4, 6, 0, 90, "auto", "compact", 8}},
        AcceptedCase{
            "metadata_keep",
            R"({"format":"png","preset":"poster","colorMode":"color","speckle":4,"colorPrecision":6,"maxDimension":0,"jpegQuality":90,"metadata":"keep-no-location"})",
            {"png", "poster", "color", 4, 6, 0, 90, "auto", "compact", 0, "keep-no-location"}},
        AcceptedCase{"lowest_signed",
                     R"(["svg","photo","color",0,-2147483648,0,1])",
                     {"svg", "photo", "color", 0, -2147483648, 0, 1}}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

// Neither decoder trims, normalises or re-encodes paths. Surrounding spaces, "..", and non-ASCII
// letters come back byte for byte, and an extra key in the inspect arguments is ignored.
TEST(ArgumentDecoding, PathsAreTakenUnchanged) {
  const std::string path = "  ./a b/../Ünïcode.PNG ";
  auto inspect = decode_inspect_args(json{{"path", path}, {"other", 1}});
  ASSERT_TRUE(inspect) << inspect.error();
  EXPECT_EQ(inspect->path, path);

  json args = convert_args(GOOD_OPTIONS);
  args["inputPath"] = path;
  // An empty output folder is still accepted at this stage.
  args["outputDir"] = "";
  auto converted = decode_convert_args(args);
  ASSERT_TRUE(converted) << converted.error();
  EXPECT_EQ(converted->input_path, path);
  EXPECT_EQ(converted->output_dir, "");
}

// Front ends that build arguments in code produce signed JSON integers, not parsed unsigned ones.
TEST(ArgumentDecoding, SignedIntegersBuiltInCodeAreAccepted) {
  // A braced initialiser stores 4, 6, 1024 and 90 as signed JSON integers, whereas parsed
  // non-negative numbers are stored as unsigned. The unsigned fields must accept both.
  json options = {"png", "poster", "color", 4, 6, 1024, 90};
  auto decoded = decode_options(options);
  ASSERT_TRUE(decoded) << decoded.error();
  // Compared with unsigned literals to match the field type and avoid sign-compare warnings.
  EXPECT_EQ(decoded->speckle, 4u);
  EXPECT_EQ(decoded->max_dimension, 1024u);
  EXPECT_EQ(decoded->jpeg_quality, 90);
}

}  // namespace
}  // namespace pictaro::commands
