/*
 * Checks how a conversion job reacts to being stopped, and in what order it reports its stages.
 * Each test runs convert_file on a generated PNG with a JobControl whose observer sees every
 * progress report. The stop cases call cancel from inside that observer at one chosen stage, the
 * order cases record the stages they see, and a last test cancels before the call. Each test makes
 * fresh TestFolder instances, so the output folder starts empty and any entry left in it counts as
 * output the job wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/job_control.h"
#include "convert/convert_file.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

// A picture with many small regions of distinct colour, so every stage of a trace has work.
std::string write_source(const TestFolder& folder) {
  const std::string path = folder.file("source.png");
  // The picture is 96 by 64 pixels, RGB with 8-bit samples, and is written as a real PNG file so
  // the job has to decode it like any other input.
  testing::write_png(path, testing::pattern_image(96, 64, ChannelLayout::rgb, SampleType::u8));
  return path;
}

// Format defaults come from options_for and only the colour mode is overridden, so one format can
// run as either a colour or a binary trace.
ConvertOptions options(const char* format, const char* color_mode) {
  ConvertOptions chosen = testing::options_for(format);
  chosen.color_mode = color_mode;
  return chosen;
}

struct StopCase {
  const char* name;
  const char* format;
  const char* color_mode;
  JobStage stage;  // the job is stopped as soon as it reports this stage
};

// Each name becomes the test's suffix, so names must be unique. The binary SVG cases stop at
// clustering and fitting again in that mode. For colour SVG and PNG, each case's stage is one that
// StageOrder requires the format to report.
const StopCase STOP_CASES[] = {
    {"svg_decoding", "svg", "color", JobStage::decoding},
    {"svg_clustering", "svg", "color", JobStage::clustering},
    {"svg_fitting", "svg", "color", JobStage::fitting},
    {"svg_binary_clustering", "svg", "binary", JobStage::clustering},
    {"svg_binary_fitting", "svg", "binary", JobStage::fitting},
    {"svg_writing", "svg", "color", JobStage::writing},
    {"svg_previewing", "svg", "color", JobStage::previewing},
    {"png_decoding", "png", "color", JobStage::decoding},
    {"png_encoding", "png", "color", JobStage::encoding},
    {"png_writing", "png", "color", JobStage::writing},
    {"png_verifying", "png", "color", JobStage::verifying},
    {"png_previewing", "png", "color", JobStage::previewing},
    {"jpeg_encoding", "jpeg", "color", JobStage::encoding},
    {"webp_encoding", "webp", "color", JobStage::encoding},
    {"bmp_encoding", "bmp", "color", JobStage::encoding},
};

class StopAtStage : public ::testing::TestWithParam<StopCase> {};

// Whatever the stage, a stopped job says "Stopped." and the output folder is as it was: no
// result, no temporary file, not even a finished file that was only being previewed.
TEST_P(StopAtStage, EndsStoppedAndLeavesTheFolderUnchanged) {
  const StopCase& c = GetParam();
  // The source sits in its own folder because a source file in the output folder would make the
  // final emptiness check meaningless.
  TestFolder sources;
  TestFolder out;
  const std::string input = write_source(sources);
  JobControl control;
  bool reached = false;
  // The observer runs while convert_file works, so cancelling inside it stops a job that is
  // already under way.
  control.observe([&](const JobProgress& progress) {
    // The flag limits cancel to the first report of the stage, since a stage may report several
    // times with different percentages, and it records that the stage was reached at all.
    if (progress.stage == c.stage && !reached) {
      reached = true;
      control.cancel();
    }
  });
  auto result =
      convert_file(input, out.path(), options(c.format, c.color_mode), Preview::make, &control);
  // This is checked first so that a case naming a stage its format never reports fails with this
  // message.
  ASSERT_TRUE(reached) << "the job never reported the stage";
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Stopped.");
  // The streamed message is built only when the check fails, so begin() is dereferenced only when
  // the set holds a name; it shows the first leftover entry.
  EXPECT_TRUE(out.names().empty()) << *out.names().begin();
}

INSTANTIATE_TEST_SUITE_P(Stages, StopAtStage, ::testing::ValuesIn(STOP_CASES),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           // Case names become test names, so they may hold only letters, digits
                           // and underscores.
                           return info.param.name;
                         });

struct StageOrderCase {
  const char* name;
  const char* format;
  const char* color_mode;
  std::vector<JobStage> stages;
};

class StageOrder : public ::testing::TestWithParam<StageOrderCase> {};

// The stages a watcher sees, each once, in the order the work does them.
TEST_P(StageOrder, ReportsEachStageInOrder) {
  const StageOrderCase& c = GetParam();
  TestFolder sources;
  TestFolder out;
  JobControl control;
  std::vector<JobStage> seen;
  std::vector<int> percents;
  control.observe([&](const JobProgress& progress) {
    // Consecutive reports of one stage collapse into one entry; a stage that came back after
    // another stage would appear twice and fail the comparison.
    if (seen.empty() || seen.back() != progress.stage) seen.push_back(progress.stage);
    // Percent is optional, so only reports that carry one are range-checked.
    if (progress.percent) percents.push_back(*progress.percent);
  });
  auto result = convert_file(write_source(sources), out.path(), options(c.format, c.color_mode),
                             Preview::make, &control);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(seen, c.stages);
  for (const int percent : percents) {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
  }
  // After a successful run, the last progress kept by the control must be the done stage.
  EXPECT_EQ(control.progress().stage, JobStage::done);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StageOrder,
    ::testing::Values(StageOrderCase{"svg_color",
                                     "svg",
                                     "color",
                                     {JobStage::decoding, JobStage::clustering, JobStage::fitting,
                                      JobStage::writing, JobStage::previewing, JobStage::done}},
                      StageOrderCase{"png",
                                     "png",
                                     "color",
                                     {JobStage::decoding, JobStage::encoding, JobStage::writing,
                                      JobStage::verifying, JobStage::previewing, JobStage::done}}),
    [](const ::testing::TestParamInfo<StageOrderCase>& info) { return info.param.name; });

// A job cancelled before it starts (queued behind others) never touches the folder.
TEST(Stop, CancelledBeforeTheStartDoesNothing) {
  TestFolder sources;
  TestFolder out;
  JobControl control;
  // The stop is already set before convert_file is called, so the job sees it from the very
  // beginning.
  control.cancel();
  auto result = convert_file(write_source(sources), out.path(), options("svg", "color"),
                             Preview::make, &control);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Stopped.");
  EXPECT_TRUE(out.names().empty());
}

}  // namespace
}  // namespace pictaro::convert
