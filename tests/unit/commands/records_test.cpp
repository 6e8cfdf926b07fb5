#include "commands/records.h"

#include <gtest/gtest.h>

namespace pictaro::commands {
namespace {

TEST(Records, ImageInfoIsCompactWithKeysInOrder) {
  intake::ImageInfo info{4294967295u, 1, 18446744073709551615ull, "data:image/png;base64,AA=="};
  EXPECT_EQ(
      to_json_text(image_info_record(info)),
      R"({"width":4294967295,"height":1,"sizeBytes":18446744073709551615,"previewDataUrl":"data:image/png;base64,AA=="})");
}

struct ConvertRecordCase {
  const char* name;
  convert::ConvertResult result;
  PreviewField preview;
  std::string expected;
};

class ConvertRecords : public ::testing::TestWithParam<ConvertRecordCase> {};

TEST_P(ConvertRecords, AreWrittenExactly) {
  const ConvertRecordCase& c = GetParam();
  EXPECT_EQ(to_json_text(convert_result_record(c.result, c.preview)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ConvertRecords,
    ::testing::Values(
        ConvertRecordCase{
            "raster_keeps_null_paths",
            {"/o/a-pictaro.png", 120, std::nullopt, "data:x", std::nullopt},
            PreviewField::include,
            R"({"outputPath":"/o/a-pictaro.png","outputBytes":120,"vectorPaths":null,"previewDataUrl":"data:x"})"},
        ConvertRecordCase{
            "vector_counts_paths",
            {"/o/a-pictaro.svg", 9, 0, "data:y", std::nullopt},
            PreviewField::include,
            R"({"outputPath":"/o/a-pictaro.svg","outputBytes":9,"vectorPaths":0,"previewDataUrl":"data:y"})"},
        ConvertRecordCase{"batch_line_without_preview",
                          {"o/\"q\".svg", 3, 17, "data:z", std::nullopt},
                          PreviewField::omit,
                          R"({"outputPath":"o/\"q\".svg","outputBytes":3,"vectorPaths":17})"},
        // Only conversions that asked to keep metadata say what they kept, after the rest.
        ConvertRecordCase{
            "kept_metadata_last",
            {"o/a.jpg", 5, std::nullopt, "data:k", "kept Exif and XMP"},
            PreviewField::omit,
            R"({"outputPath":"o/a.jpg","outputBytes":5,"vectorPaths":null,"metadata":"kept Exif and XMP"})"},
        // A file name that is not UTF-8 must still give valid JSON text, not an exception.
        ConvertRecordCase{
            "foreign_bytes_replaced",
            {"o/\xff.png", 1, std::nullopt, "", std::nullopt},
            PreviewField::omit,
            "{\"outputPath\":\"o/\xEF\xBF\xBD.png\",\"outputBytes\":1,\"vectorPaths\":null}"}),
    [](const ::testing::TestParamInfo<ConvertRecordCase>& info) { return info.param.name; });

TEST(Records, MessagesBecomeJsonStrings) {
  EXPECT_EQ(json_string("File is over the 200 MB safety limit."),
            R"("File is over the 200 MB safety limit.")");
  EXPECT_EQ(json_string("a \"b\"\n"), R"("a \"b\"\n")");
}

}  // namespace
}  // namespace pictaro::commands
