// Outputs placed in sub-folders of the output folder, as a converted folder tree needs them, and
// every way a sub-folder could lead outside it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "convert/convert_file.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

namespace fs = std::filesystem;

class SubFolder : public ::testing::Test {
 protected:
  // Builds the layout every case works against: a source picture, an output folder with one real
  // sub-folder, a symlink inside it that leads out, and a plain file where a folder might be
  // expected.
  void SetUp() override {
    testing::write_png(folder_.file("cat.png"),
                       testing::pattern_image(6, 4, ChannelLayout::rgb, SampleType::u8));
    fs::create_directories(folder_.file("out/real"));
    fs::create_directories(folder_.file("elsewhere"));
    // out/link resolves to elsewhere, so anything written through it would land outside out; the
    // refused cases check that elsewhere stays empty.
    fs::create_directory_symlink(folder_.file("elsewhere"), folder_.file("out/link"));
    folder_.write("out/file", "not a folder");
  }

  // Converts cat.png to PNG into out under the given sub-folder, with no preview and no job
  // control.
  Result<ConvertResult> convert_into(const std::string& relative_dir) {
    return convert_file(folder_.file("cat.png"), folder_.file("out"), testing::options_for("png"),
                        Preview::skip, nullptr, relative_dir);
  }

  TestFolder folder_;
};

TEST_F(SubFolder, MissingFoldersAreMadeUnderTheOutputFolder) {
  // Neither 2023 nor June exists yet, so both must be created; the output keeps the source stem
  // and adds the -pictaro suffix.
  const auto result = convert_into("2023/June");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->output_path, folder_.file("out/2023/June/cat-pictaro.png"));
  EXPECT_TRUE(fs::is_regular_file(result->output_path));
  // An existing sub-folder is used as it is.
  const auto existing = convert_into("real");
  ASSERT_TRUE(existing) << existing.error();
  EXPECT_EQ(existing->output_path, folder_.file("out/real/cat-pictaro.png"));
}

struct RefusedCase {
  const char* name;
  const char* relative_dir;
  const char* message;
};

class RefusedSubFolder : public SubFolder, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSubFolder, NothingIsWrittenAnywhere) {
  const RefusedCase& c = GetParam();
  const auto result = convert_into(c.relative_dir);
  // The message is evaluated only on failure, when the result does hold a path, and it shows that
  // path.
  ASSERT_FALSE(result) << result->output_path;
  EXPECT_EQ(result.error(), c.message);
  // Three checks: nothing went through the link, the top folder gained no entry, and the real
  // sub-folder stayed empty.
  EXPECT_TRUE(fs::is_empty(folder_.file("elsewhere")));
  EXPECT_EQ(folder_.names(), (std::set<std::string>{"cat.png", "elsewhere", "out"}));
  EXPECT_TRUE(fs::is_empty(folder_.file("out/real")));
}

// Refusals decided by spelling alone share this message; refusals found on disk name the path
// instead.
constexpr const char* NOT_INSIDE =
    "Output sub-folder must be a relative path inside the output folder.";

// Every part of a sub-folder must be a plain name. '..', '.', the empty parts made by a doubled or
// trailing slash, an absolute start and a backslash are all refused by spelling. A link or a file
// at any level is refused once the path is checked on disk, even when the link is only a parent,
// as in link/deeper.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedSubFolder,
    ::testing::Values(
        RefusedCase{"parent", "..", NOT_INSIDE},
        RefusedCase{"parent_inside", "real/../..", NOT_INSIDE},
        RefusedCase{"absolute", "/tmp", NOT_INSIDE}, RefusedCase{"current", "./real", NOT_INSIDE},
        RefusedCase{"empty_part", "real//x", NOT_INSIDE},
        RefusedCase{"trailing_slash", "real/", NOT_INSIDE},
        RefusedCase{"backslash", "real\\..", NOT_INSIDE},
        RefusedCase{"link_out", "link", "Output sub-folder is a link or not a folder: link"},
        RefusedCase{"below_link", "link/deeper",
                    "Output sub-folder is a link or not a folder: link/deeper"},
        RefusedCase{"file", "file/x", "Output sub-folder is a link or not a folder: file/x"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pictaro::convert
