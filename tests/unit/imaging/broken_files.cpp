/*
 * Turns one format's table of broken files into gtest parameters, named after their rows, and
 * checks that decode_image_memory refuses each with the expected error kind while writing nothing
 * to standard error.
 */
#include "broken_files.h"

#include <utility>

namespace pictaro::imaging::testing {

std::vector<BrokenFileCase> broken_files(ImageFormat format, std::vector<BrokenFile> files) {
  std::vector<BrokenFileCase> cases;
  cases.reserve(files.size());
  // files is taken by value, so each row's bytes can be moved rather than copied.
  for (BrokenFile& file : files) cases.push_back(BrokenFileCase{format, std::move(file)});
  return cases;
}

std::string broken_file_name(const ::testing::TestParamInfo<BrokenFileCase>& info) {
  return info.param.file.name;
}

TEST_P(BrokenFileTest, FailsWithAMessageAndPrintsNothing) {
  const BrokenFileCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  const auto decoded = decode_image_memory(c.file.bytes, c.format);
  // Only the decode call runs between capture and read, so any output comes from decoding.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, c.file.kind) << decoded.error();
  EXPECT_EQ(printed, "");
}

}  // namespace pictaro::imaging::testing
