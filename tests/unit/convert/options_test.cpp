#include <gtest/gtest.h>

#include <functional>

#include "convert/options.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

struct OptionCase {
  const char* name;
  std::function<void(ConvertOptions&)> change;
  const char* message;  // nullptr: accepted
};

const OptionCase OPTION_CASES[] = {
    {"defaults", [](ConvertOptions&) {}, nullptr},
    {"every_format", [](ConvertOptions& o) { o.format = "bmp"; }, nullptr},
    {"jpg_is_not_a_format", [](ConvertOptions& o) { o.format = "jpg"; }, "Unsupported destination format."},
    {"upper_case_format", [](ConvertOptions& o) { o.format = "SVG"; }, "Unsupported destination format."},
    {"format_with_space", [](ConvertOptions& o) { o.format = " png"; }, "Unsupported destination format."},
    {"empty_format", [](ConvertOptions& o) { o.format = ""; }, "Unsupported destination format."},
    {"capitalised_preset", [](ConvertOptions& o) { o.preset = "Poster"; }, "Unsupported tracing preset."},
    {"bad_preset_on_png", [](ConvertOptions& o) { o.format = "png"; o.preset = "sketch"; },
     "Unsupported tracing preset."},
    {"bad_color_mode", [](ConvertOptions& o) { o.color_mode = "grey"; }, "Unsupported color mode."},
    {"preset_before_color_mode", [](ConvertOptions& o) { o.preset = "x"; o.color_mode = "y"; },
     "Unsupported tracing preset."},
    {"quality_0_on_svg", [](ConvertOptions& o) { o.format = "svg"; o.jpeg_quality = 0; },
     "JPEG quality must be from 1 to 100."},
    {"quality_101", [](ConvertOptions& o) { o.jpeg_quality = 101; }, "JPEG quality must be from 1 to 100."},
    {"quality_1", [](ConvertOptions& o) { o.jpeg_quality = 1; }, nullptr},
    {"quality_100", [](ConvertOptions& o) { o.jpeg_quality = 100; }, nullptr},
    {"max_dimension_16384", [](ConvertOptions& o) { o.max_dimension = 16384; }, nullptr},
    {"max_dimension_16385", [](ConvertOptions& o) { o.max_dimension = 16385; },
     "Maximum dimension must be 16,384 pixels or below."},
    {"quality_before_dimension", [](ConvertOptions& o) { o.jpeg_quality = 0; o.max_dimension = 20000; },
     "JPEG quality must be from 1 to 100."},
    {"speckle_128_precision_8", [](ConvertOptions& o) { o.speckle = 128; o.color_precision = 8; }, nullptr},
    {"speckle_0_precision_1", [](ConvertOptions& o) { o.speckle = 0; o.color_precision = 1; }, nullptr},
    {"speckle_129", [](ConvertOptions& o) { o.speckle = 129; }, "Tracing parameters out of range."},
    {"huge_speckle", [](ConvertOptions& o) { o.speckle = UINT64_MAX; }, "Tracing parameters out of range."},
    {"precision_0", [](ConvertOptions& o) { o.color_precision = 0; }, "Tracing parameters out of range."},
    {"precision_9", [](ConvertOptions& o) { o.color_precision = 9; }, "Tracing parameters out of range."},
    {"negative_precision", [](ConvertOptions& o) { o.color_precision = -1; }, "Tracing parameters out of range."},
    {"dimension_before_tracing", [](ConvertOptions& o) { o.max_dimension = 16385; o.speckle = 129; },
     "Maximum dimension must be 16,384 pixels or below."},
    {"trace_resolution_full", [](ConvertOptions& o) { o.trace_resolution = "full"; }, nullptr},
    {"trace_resolution_capitalised", [](ConvertOptions& o) { o.trace_resolution = "Auto"; },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"trace_resolution_empty", [](ConvertOptions& o) { o.trace_resolution = ""; },
     "Trace resolution must be \"auto\" or \"full\"."},
    {"tracing_before_resolution", [](ConvertOptions& o) { o.speckle = 129; o.trace_resolution = "half"; },
     "Tracing parameters out of range."},
};

class OptionRules : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionRules, FirstFailingRuleGivesItsMessage) {
  ConvertOptions options = testing::options_for("svg");
  GetParam().change(options);
  const Status result = validate_options(options);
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

}  // namespace
}  // namespace pictaro::convert
