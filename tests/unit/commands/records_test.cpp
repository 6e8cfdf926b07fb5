/*
 * Checks that result records become compact JSON text exactly. Keys come in a fixed order with no
 * spaces, and large unsigned numbers are written in full. An optional value is either written as
 * null or left out, and PreviewField keeps or drops the preview keys. Text is escaped into valid
 * JSON even when it is not UTF-8. Each case compares the whole string, so any change of key name,
 * order or spacing fails.
 */
#include "commands/records.h"

#include <gtest/gtest.h>

namespace pictaro::commands {
namespace {

TEST(Records, ImageInfoIsCompactWithKeysInOrder) {
  // The width is the largest 32-bit unsigned value and the size the largest 64-bit one, so the
  // text must carry every digit with no rounding, exponent or sign; the data URL is copied as
  // given.
  intake::ImageInfo info{4294967295u, 1, 18446744073709551615ull, "data:image/png;base64,AA=="};
  EXPECT_EQ(
      to_json_text(image_info_record(info)),
      R"({"width":4294967295,"height":1,"sizeBytes":18446744073709551615,"previewDataUrl":"data:image/png;base64,AA=="})");
}

struct ConvertRecordCase {
  const char* name;
  // Filled in field order, as the expected texts show: output path, output bytes, vector paths,
  // preview data URL, bounded trace, preview width and height, preview error, output width and
  // height, then metadata.
  convert::ConvertResult result;
  // With include, the four preview keys follow vectorPaths; with omit they are dropped and every
  // other key keeps its place.
  PreviewField preview;
  std::string expected;
};

class ConvertRecords : public ::testing::TestWithParam<ConvertRecordCase> {};

TEST_P(ConvertRecords, AreWrittenExactly) {
  const ConvertRecordCase& c = GetParam();
  EXPECT_EQ(to_json_text(convert_result_record(c.result, c.preview)), c.expected);
}

// An absent vector count is written as null, but an absent bounded trace or metadata leaves its
// key out. A bounded trace also brings maxPaths and bytesPerSourceByte, which no case sets, so the
// record adds them itself.
INSTANTIATE_TEST_SUITE_P(
    Records, ConvertRecords,
    ::testing::Values(
        ConvertRecordCase{
            "raster_keeps_null_paths",
            {"/o/a-pictaro.png", 120, std::nullopt, "data:x", std::nullopt, 90, 70, "", 180, 140,
             std::nullopt},
            PreviewField::include,
            R"({"outputPath":"/o/a-pictaro.png","outputBytes":120,"vectorPaths":null,"previewDataUrl":"data:x",)"
            R"("previewWidth":90,"previewHeight":70,"previewError":"","outputWidth":180,"outputHeight":140})"},
        ConvertRecordCase{
            "vector_counts_paths",
            {"/o/a-pictaro.svg", 9, 0, "data:y", std::nullopt, 2048, 1536, "", 4000, 3000,
             std::nullopt},
            PreviewField::include,
            R"({"outputPath":"/o/a-pictaro.svg","outputBytes":9,"vectorPaths":0,"previewDataUrl":"data:y",)"
            R"("previewWidth":2048,"previewHeight":1536,"previewError":"","outputWidth":4000,"outputHeight":3000})"},
        // A document too large to draw: no picture, and the reason in its place.
        ConvertRecordCase{
            "vector_too_large_to_preview",
            {"/o/b.svg", 9, 346869, "", std::nullopt, 0, 0,
             "Too large to preview: 346,869 paths, 193 MB", 5000, 3600, std::nullopt},
            PreviewField::include,
            R"({"outputPath":"/o/b.svg","outputBytes":9,"vectorPaths":346869,"previewDataUrl":"",)"
            R"("previewWidth":0,"previewHeight":0,"previewError":"Too large to preview: 346,869 paths, 193 MB",)"
            R"("outputWidth":5000,"outputHeight":3600})"},
        ConvertRecordCase{"trace_auto_made_smaller",
                          {"o/b.svg", 5, 41250, "data:w", convert::BoundedTrace{1024, 576}, 20, 10,
                           "", 4000, 2250, std::nullopt},
                          PreviewField::omit,
                          R"({"outputPath":"o/b.svg","outputBytes":5,"vectorPaths":41250,)"
                          R"("boundedTrace":{"width":1024,"height":576,"maxPaths":50000,)"
                          R"("bytesPerSourceByte":4},"outputWidth":4000,"outputHeight":2250})"},
        ConvertRecordCase{
            "batch_line_without_preview",
            {"o/\"q\".svg", 3, 17, "data:z", std::nullopt, 20, 10, "", 40, 20, std::nullopt},
            PreviewField::omit,
            R"({"outputPath":"o/\"q\".svg","outputBytes":3,"vectorPaths":17,"outputWidth":40,"outputHeight":20})"},
        // Only conversions that asked to keep metadata say what they kept, after the rest.
        ConvertRecordCase{
            "kept_metadata_last",
            {"o/a.jpg", 5, std::nullopt, "data:k", std::nullopt, 20, 10, "", 40, 20,
             "kept Exif and XMP"},
            PreviewField::omit,
            R"({"outputPath":"o/a.jpg","outputBytes":5,"vectorPaths":null,"outputWidth":40,"outputHeight":20,)"
            R"("metadata":"kept Exif and XMP"})"},
        // A file name that is not UTF-8 must still give valid JSON text, not an exception.
        ConvertRecordCase{
            "foreign_bytes_replaced",
            {"o/\xff.png", 1, std::nullopt, "", std::nullopt, 0, 0, "", 0, 0, std::nullopt},
            PreviewField::omit,
            "{\"outputPath\":\"o/\xEF\xBF\xBD.png\",\"outputBytes\":1,\"vectorPaths\":null,"
            "\"outputWidth\":0,\"outputHeight\":0}"}),
    [](const ::testing::TestParamInfo<ConvertRecordCase>& info) { return info.param.name; });

// A message becomes one quoted JSON string: in the second check the inner quotes come back as
// backslash-quote and the newline as backslash-n.
TEST(Records, MessagesBecomeJsonStrings) {
  EXPECT_EQ(json_string("File is over the 200 MB safety limit."),
            R"("File is over the 200 MB safety limit.")");
  EXPECT_EQ(json_string("a \"b\"\n"), R"("a \"b\"\n")");
}

}  // namespace
}  // namespace pictaro::commands
