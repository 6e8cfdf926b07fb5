/*
 * Tests validate_options, which checks a ConvertOptions of received texts and numbers and turns it
 * into ConvertSettings or the message of the first rule it breaks. The tests also cover the
 * setting tables that validate_options relies on. Each case in a table starts from the svg
 * defaults, makes one change, and expects acceptance or one exact message; cases that break two
 * rules fix the order in which the rules are checked. to_options turns checked settings back into
 * received form, so the round trips from names to values and back can be tested. The final test
 * compares the tables with the page's JSON copy.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "convert/options.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

// The received form of checked settings: what a front end would send to get them.
ConvertOptions to_options(const ConvertSettings& settings) {
  // Positional aggregate initialisation: this order must follow the order of ConvertOptions'
  // fields, or values land in the wrong members.
  return {std::string(name_of(settings.format)),
          std::string(name_of(settings.preset)),
          std::string(name_of(settings.color_mode)),
          settings.speckle,
          settings.color_precision,
          settings.max_dimension,
          settings.jpeg_quality,
          std::string(name_of(settings.trace_resolution)),
          std::string(name_of(settings.svg_style)),
          settings.colors,
          std::string(name_of(settings.metadata))};
}

struct OptionCase {
  const char* name;
  std::function<void(ConvertOptions&)> change;
  // The exact error text expected, or nullptr when the change must be accepted.
  const char* message;  // nullptr: accepted
};

// Cases that break two rules fix the order: preset before colour mode, quality before maximum
// dimension, dimension before tracing parameters, tracing before trace resolution, and trace
// resolution before SVG style, colours and metadata. A preset or a quality is checked even for a
// format that does not use it. Names match case-sensitively and with no trimming, and "jpg" is not
// an accepted name.
const OptionCase OPTION_CASES[] = {
    {"defaults", [](ConvertOptions&) {}, nullptr},
    {"every_format", [](ConvertOptions& o) { o.format = "bmp"; }, nullptr},
    {"jpg_is_not_a_format", [](ConvertOptions& o) { o.format = "jpg"; },
     "Unsupported destination format."},
    {"upper_case_format", [](ConvertOptions& o) { o.format = "SVG"; },
     "Unsupported destination format."},
    {"format_with_space", [](ConvertOptions& o) { o.format = " png"; },
     "Unsupported destination format."},
    {"empty_format", [](ConvertOptions& o) { o.format = ""; }, "Unsupported destination format."},
    {"capitalised_preset", [](ConvertOptions& o) { o.preset = "Poster"; },
     "Unsupported tracing preset."},
    {"bad_preset_on_png",
     [](ConvertOptions& o) {
       o.format = "png";
       o.preset = "sketch";
     },
     "Unsupported tracing preset."},
    {"bad_color_mode", [](ConvertOptions& o) { o.color_mode = "grey"; }, "Unsupported color mode."},
    {"preset_before_color_mode",
     [](ConvertOptions& o) {
       o.preset = "x";
       o.color_mode = "y";
     },
     "Unsupported tracing preset."},
    {"quality_0_on_svg",
     [](ConvertOptions& o) {
       o.format = "svg";
       o.jpeg_quality = 0;
     },
     "JPEG quality must be from 1 to 100."},
    {"quality_101", [](ConvertOptions& o) { o.jpeg_quality = 101; },
     "JPEG quality must be from 1 to 100."},
    {"quality_1", [](ConvertOptions& o) { o.jpeg_quality = 1; }, nullptr},
    {"quality_100", [](ConvertOptions& o) { o.jpeg_quality = 100; }, nullptr},
    {"max_dimension_16384", [](ConvertOptions& o) { o.max_dimension = 16384; }, nullptr},
    {"max_dimension_16385", [](ConvertOptions& o) { o.max_dimension = 16385; },
     "Maximum dimension must be 16,384 pixels or below."},
    {"quality_before_dimension",
     [](ConvertOptions& o) {
       o.jpeg_quality = 0;
       o.max_dimension = 20000;
     },
     "JPEG quality must be from 1 to 100."},
    {"speckle_128_precision_8",
     [](ConvertOptions& o) {
       o.speckle = 128;
       o.color_precision = 8;
     },
     nullptr},
    {"speckle_0_precision_1",
     [](ConvertOptions& o) {
       o.speckle = 0;
       o.color_precision = 1;
     },
     nullptr},
    {"speckle_129", [](ConvertOptions& o) { o.speckle = 129; }, "Tracing parameters out of range."},
    {"huge_speckle", [](ConvertOptions& o) { o.speckle = UINT64_MAX; },
     "Tracing parameters out of range."},
    {"precision_0", [](ConvertOptions& o) { o.color_precision = 0; },
     "Tracing parameters out of range."},
    {"precision_9", [](ConvertOptions& o) { o.color_precision = 9; },
     "Tracing parameters out of range."},
    {"negative_precision", [](ConvertOptions& o) { o.color_precision = -1; },
     "Tracing parameters out of range."},
    {"dimension_before_tracing",
     [](ConvertOptions& o) {
       o.max_dimension = 16385;
       o.speckle = 129;
     },
     "Maximum dimension must be 16,384 pixels or below."},
    {"trace_resolution_full", [](ConvertOptions& o) { o.trace_resolution = "full"; }, nullptr},
    {"trace_resolution_capitalised", [](ConvertOptions& o) { o.trace_resolution = "Auto"; },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"trace_resolution_empty", [](ConvertOptions& o) { o.trace_resolution = ""; },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"svg_style_exact", [](ConvertOptions& o) { o.svg_style = "exact"; }, nullptr},
    {"svg_style_capitalised", [](ConvertOptions& o) { o.svg_style = "Compact"; },
     "SVG style must be \"compact\" or \"exact\"."},
    {"svg_style_empty", [](ConvertOptions& o) { o.svg_style = ""; },
     "SVG style must be \"compact\" or \"exact\"."},
    {"resolution_before_svg_style",
     [](ConvertOptions& o) {
       o.trace_resolution = "half";
       o.svg_style = "pretty";
     },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"colors_off", [](ConvertOptions& o) { o.colors = 0; }, nullptr},
    {"colors_2", [](ConvertOptions& o) { o.colors = 2; }, nullptr},
    {"colors_64", [](ConvertOptions& o) { o.colors = 64; }, nullptr},
    {"colors_1", [](ConvertOptions& o) { o.colors = 1; },
     "Color count must be 0 (all colors) or from 2 to 64."},
    {"colors_65", [](ConvertOptions& o) { o.colors = 65; },
     "Color count must be 0 (all colors) or from 2 to 64."},
    {"colors_huge", [](ConvertOptions& o) { o.colors = UINT32_MAX; },
     "Color count must be 0 (all colors) or from 2 to 64."},
    {"resolution_before_colors",
     [](ConvertOptions& o) {
       o.trace_resolution = "half";
       o.colors = 1;
     },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"metadata_keep", [](ConvertOptions& o) { o.metadata = "keep"; }, nullptr},
    {"metadata_keep_no_location", [](ConvertOptions& o) { o.metadata = "keep-no-location"; },
     nullptr},
    {"metadata_underscored", [](ConvertOptions& o) { o.metadata = "keep_no_location"; },
     "Metadata must be \"strip\", \"keep\" or \"keep-no-location\"."},
    {"resolution_before_metadata",
     [](ConvertOptions& o) {
       o.trace_resolution = "half";
       o.metadata = "all";
     },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"tracing_before_resolution",
     [](ConvertOptions& o) {
       o.speckle = 129;
       o.trace_resolution = "half";
     },
     "Tracing parameters out of range."},
};

class OptionRules : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionRules, FirstFailingRuleGivesItsMessage) {
  // Every case starts from valid svg options, so only its own change can make validation fail.
  ConvertOptions options = testing::options_for("svg");
  GetParam().change(options);
  const auto result = validate_options(options);
  if (GetParam().message == nullptr) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OptionRules, ::testing::ValuesIn(OPTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionRules, EveryListedFormatIsAccepted) {
  for (const char* format : {"svg", "png", "jpeg", "webp", "bmp"}) {
    EXPECT_TRUE(validate_options(testing::options_for(format)).has_value()) << format;
  }
}

// Each listed name parses to its value and that value names back to the same text. The empty
// string parses to nothing.
template <class E>
void expect_names_round_trip(const ChoiceSetting<E>& setting) {
  for (const Choice<E>& choice : setting.choices) {
    EXPECT_EQ(parse_choice(setting, choice.name), choice.value)
        << setting.key << " " << choice.name;
    EXPECT_EQ(name_of(choice.value), choice.name) << setting.key;
  }
  EXPECT_FALSE(parse_choice(setting, "").has_value()) << setting.key;
}

TEST(OptionTable, EveryNameRoundTripsAndOnlyListedNamesParse) {
  expect_names_round_trip(FORMAT_SETTING);
  expect_names_round_trip(PRESET_SETTING);
  expect_names_round_trip(COLOR_MODE_SETTING);
  expect_names_round_trip(TRACE_RESOLUTION_SETTING);
  expect_names_round_trip(SVG_STYLE_SETTING);
}

TEST(OptionTable, SvgStyleSurvivesItsReceivedForm) {
  // Checked separately because the loop over every combination below does not compare svg_style
  // after the round trip.
  for (const auto& style : SVG_STYLE_NAMES) {
    ConvertSettings settings;
    settings.svg_style = style.value;
    const ConvertOptions options = to_options(settings);
    EXPECT_EQ(options.svg_style, style.name);
    auto back = validate_options(options);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->svg_style, style.value);
  }
}

// Checked settings sent again as texts come back unchanged, for every combination of names.
TEST(OptionTable, SettingsSurviveTheirReceivedForm) {
  for (const auto& format : OUTPUT_FORMAT_NAMES) {
    for (const auto& preset : TRACE_PRESET_NAMES) {
      for (const auto& mode : COLOR_MODE_NAMES) {
        for (const auto& resolution : TRACE_RESOLUTION_NAMES) {
          ConvertSettings settings;
          settings.format = format.value;
          settings.preset = preset.value;
          settings.color_mode = mode.value;
          settings.trace_resolution = resolution.value;
          // Each number sits at an end of its range: 128 and 1 for tracing, 16384, quality 1 and
          // 64 colours are all accepted cases in OPTION_CASES.
          settings.speckle = 128;
          settings.color_precision = 1;
          settings.max_dimension = 16384;
          settings.jpeg_quality = 1;
          settings.colors = 64;
          const ConvertOptions options = to_options(settings);
          EXPECT_EQ(options.format, format.name);
          EXPECT_EQ(options.trace_resolution, resolution.name);
          auto back = validate_options(options);
          ASSERT_TRUE(back.has_value()) << back.error();
          EXPECT_EQ(back->format, settings.format);
          EXPECT_EQ(back->preset, settings.preset);
          EXPECT_EQ(back->color_mode, settings.color_mode);
          EXPECT_EQ(back->trace_resolution, settings.trace_resolution);
          EXPECT_EQ(back->speckle, settings.speckle);
          EXPECT_EQ(back->color_precision, settings.color_precision);
          EXPECT_EQ(back->max_dimension, settings.max_dimension);
          EXPECT_EQ(back->jpeg_quality, settings.jpeg_quality);
          EXPECT_EQ(back->colors, settings.colors);
        }
      }
    }
  }
}

TEST(OptionTable, DefaultSettingsAreTheTablesDefaults) {
  const ConvertSettings defaults;
  EXPECT_EQ(defaults.format, FORMAT_SETTING.fallback);
  EXPECT_EQ(defaults.preset, PRESET_SETTING.fallback);
  EXPECT_EQ(defaults.color_mode, COLOR_MODE_SETTING.fallback);
  EXPECT_EQ(defaults.trace_resolution, TRACE_RESOLUTION_SETTING.fallback);
  EXPECT_EQ(defaults.svg_style, SvgStyle::compact);
  EXPECT_EQ(defaults.speckle, SPECKLE_SETTING.fallback);
  EXPECT_EQ(defaults.color_precision, COLOR_PRECISION_SETTING.fallback);
  EXPECT_EQ(defaults.max_dimension, MAX_DIMENSION_SETTING.fallback);
  EXPECT_EQ(defaults.jpeg_quality, JPEG_QUALITY_SETTING.fallback);
  EXPECT_EQ(defaults.colors, COLORS_SETTING.fallback);
  // ConvertOptions itself defaults colors to the table's fallback, so an options value left empty
  // still validates.
  EXPECT_EQ(ConvertOptions{}.colors, COLORS_SETTING.fallback);
  // A request that leaves the trace resolution out gets the default one.
  EXPECT_EQ(ConvertOptions{}.trace_resolution, name_of(TRACE_RESOLUTION_SETTING.fallback));
  // Left out, the SVG style is compact.
  EXPECT_EQ(ConvertOptions{}.svg_style, "compact");
  // The defaults in received form must pass validation.
  EXPECT_TRUE(validate_options(to_options(defaults)).has_value());
}

// Validation accepts exactly each number setting's range: both ends pass, one step outside
// fails (where the field can hold that step).
struct NumberBound {
  const NumberSetting* setting;
  std::function<void(ConvertOptions&, std::int64_t)> set;
  // min - 1 is only tried when min is above this. For example, an unsigned field with min 0 would
  // wrap -1 to its largest value, which is not one step below the range.
  std::int64_t lowest_representable;
};

TEST(OptionTable, ValidationAppliesEachNumberRange) {
  const NumberBound bounds[] = {
      {&SPECKLE_SETTING,
       [](ConvertOptions& o, std::int64_t v) { o.speckle = static_cast<std::uint64_t>(v); }, 0},
      {&COLOR_PRECISION_SETTING,
       [](ConvertOptions& o, std::int64_t v) { o.color_precision = static_cast<std::int32_t>(v); },
       std::numeric_limits<std::int32_t>::min()},
      {&MAX_DIMENSION_SETTING,
       [](ConvertOptions& o, std::int64_t v) { o.max_dimension = static_cast<std::uint32_t>(v); },
       0},
      {&JPEG_QUALITY_SETTING,
       [](ConvertOptions& o, std::int64_t v) { o.jpeg_quality = static_cast<std::uint8_t>(v); }, 0},
  };
  for (const NumberBound& b : bounds) {
    const auto valid_with = [&](std::int64_t value) {
      ConvertOptions options = testing::options_for("svg");
      b.set(options, value);
      return validate_options(options).has_value();
    };
    EXPECT_TRUE(valid_with(b.setting->min)) << b.setting->key;
    EXPECT_TRUE(valid_with(b.setting->max)) << b.setting->key;
    EXPECT_TRUE(valid_with(b.setting->fallback)) << b.setting->key;
    // For jpeg_quality, 101 still fits in the uint8_t field.
    EXPECT_FALSE(valid_with(b.setting->max + 1)) << b.setting->key;
    if (b.setting->min > b.lowest_representable) {
      EXPECT_FALSE(valid_with(b.setting->min - 1)) << b.setting->key;
    }
  }
}

// The page keeps its own copy of the table as JSON (its bundle cannot read C++); it must say
// what this table says.
template <class E>
nlohmann::json choice_entry(const ChoiceSetting<E>& setting) {
  nlohmann::json names = nlohmann::json::array();
  for (const auto& choice : setting.choices) names.push_back(choice.name);
  // Each choice becomes {"default": name of the fallback, "names": every name in table order}.
  return {{"default", choice_name(setting, setting.fallback)}, {"names", names}};
}

nlohmann::json number_entry(const NumberSetting& setting) {
  // Each number becomes its fallback, min and max under those keys.
  return {{"default", setting.fallback}, {"min", setting.min}, {"max", setting.max}};
}

TEST(OptionTable, PageTableMatches) {
  const nlohmann::json expected = {
      {FORMAT_SETTING.key, choice_entry(FORMAT_SETTING)},
      {PRESET_SETTING.key, choice_entry(PRESET_SETTING)},
      {COLOR_MODE_SETTING.key, choice_entry(COLOR_MODE_SETTING)},
      {SPECKLE_SETTING.key, number_entry(SPECKLE_SETTING)},
      {COLOR_PRECISION_SETTING.key, number_entry(COLOR_PRECISION_SETTING)},
      {MAX_DIMENSION_SETTING.key, number_entry(MAX_DIMENSION_SETTING)},
      {JPEG_QUALITY_SETTING.key, number_entry(JPEG_QUALITY_SETTING)},
      {TRACE_RESOLUTION_SETTING.key, choice_entry(TRACE_RESOLUTION_SETTING)},
      {SVG_STYLE_SETTING.key, choice_entry(SVG_STYLE_SETTING)},
      {COLORS_SETTING.key, number_entry(COLORS_SETTING)},
      {METADATA_SETTING.key, choice_entry(METADATA_SETTING)},
  };
  std::ifstream file(PAGE_OPTIONS_JSON);
  ASSERT_TRUE(file.is_open()) << PAGE_OPTIONS_JSON;
  // Parsing without exceptions turns a broken file into a discarded value, which the next line
  // reports.
  const nlohmann::json page = nlohmann::json::parse(file, nullptr, false);
  ASSERT_FALSE(page.is_discarded()) << PAGE_OPTIONS_JSON << " is not JSON";
  // On a mismatch, the expected JSON is printed indented, ready to paste into the page's file.
  EXPECT_EQ(page, expected) << "write this into " << PAGE_OPTIONS_JSON << ":\n" << expected.dump(2);
}

}  // namespace
}  // namespace pictaro::convert
