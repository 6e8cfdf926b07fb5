#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert/output_path.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

using testing::TestFolder;

struct NamingCase {
  const char* name;
  const char* input;                   // source path; only its final component matters
  const char* format;
  std::vector<std::string> files;      // present in the output folder beforehand
  std::vector<std::string> folders;    // sub-folders present beforehand
  const char* expected;                // file name chosen
};

const NamingCase NAMING_CASES[] = {
    {"empty_folder", "/src/cat.png", "jpeg", {}, {}, "cat-pictaro.jpg"},
    {"plain_taken", "/src/cat.png", "jpeg", {"cat-pictaro.jpg"}, {}, "cat-pictaro-1.jpg"},
    {"two_taken", "/src/cat.png", "jpeg", {"cat-pictaro.jpg", "cat-pictaro-1.jpg"}, {}, "cat-pictaro-2.jpg"},
    {"gap_at_zero", "/src/cat.png", "jpeg", {"cat-pictaro-1.jpg"}, {}, "cat-pictaro.jpg"},
    {"gap_in_middle", "cat.png", "png", {"cat-pictaro.png", "cat-pictaro-2.png"}, {}, "cat-pictaro-1.png"},
    {"other_extension_is_free", "cat.png", "webp", {"cat-pictaro.png"}, {}, "cat-pictaro.webp"},
    {"only_last_extension", "/a/photo.final.PNG", "png", {}, {}, "photo.final-pictaro.png"},
    {"folder_counts_as_taken", "cat.png", "svg", {}, {"cat-pictaro.svg"}, "cat-pictaro-1.svg"},
    {"removed_characters", "/src/a:b?.png", "png", {}, {}, "ab-pictaro.png"},
    {"all_nine_removed", "x\"*<>|\\?:y.bmp", "bmp", {}, {}, "xy-pictaro.bmp"},
    {"spaces_and_unicode_kept", "/src/ma photo é.png", "bmp", {}, {}, "ma photo é-pictaro.bmp"},
    {"leading_dot_keeps_name", "/src/.hidden", "png", {}, {}, ".hidden-pictaro.png"},
    {"no_extension", "/src/README", "png", {}, {}, "README-pictaro.png"},
    {"trailing_dot", "/src/name.", "png", {}, {}, "name-pictaro.png"},
    {"no_final_component", "/", "png", {}, {}, "image-pictaro.png"},
    {"parent_component", "/src/..", "png", {}, {}, "image-pictaro.png"},
    {"invalid_utf8_stem", "/src/bad\xff.png", "png", {}, {}, "image-pictaro.png"},
};

class OutputNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, ChoosesTheFirstFreeCandidate) {
  const NamingCase& c = GetParam();
  TestFolder folder;
  for (const auto& file : c.files) folder.write(file, "taken");
  for (const auto& sub : c.folders) std::filesystem::create_directory(folder.file(sub));
  const auto before = folder.names();

  auto chosen = allocate_output_path(folder.path(), c.input, c.format);
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, folder.file(c.expected));
  EXPECT_EQ(folder.names(), before) << "allocation must create nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, OutputNaming, ::testing::ValuesIn(NAMING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputNaming, FolderEndingInSeparatorGetsNoSecondOne) {
  TestFolder folder;
  auto chosen = allocate_output_path(folder.path() + "/", "cat.png", "png");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder.path() + "/cat-pictaro.png");
}

TEST(OutputNaming, AllTenThousandTakenFails) {
  TestFolder folder;
  for (std::uint32_t n = 0; n < MAX_NAME_ATTEMPTS; ++n) {
    const std::string name = n == 0 ? "cat-pictaro.svg" : "cat-pictaro-" + std::to_string(n) + ".svg";
    const int fd = ::open(folder.file(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto chosen = allocate_output_path(folder.path(), "/src/cat.png", "svg");
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "Too many similarly named outputs in this folder.");

  // Freeing the last number makes exactly that one the answer.
  ::unlink(folder.file("cat-pictaro-9999.svg").c_str());
  chosen = allocate_output_path(folder.path(), "/src/cat.png", "svg");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder.file("cat-pictaro-9999.svg"));
}

struct CleanCase {
  const char* input;
  const char* expected;
};

TEST(CleanFileName, RemovesOnlyTheNineCharacters) {
  const CleanCase cases[] = {
      {"plain", "plain"},
      {"a/b\\c", "abc"},
      {"\"*/:<>?\\|", ""},
      {"dots.and spaces", "dots.and spaces"},
      {"tab\there", "tab\there"},
      {"ünï:cødé", "ünïcødé"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.input), c.expected) << c.input;
}

TEST(TakeOutputName, TakenChosenNameMovesToNextFreeNumber) {
  TestFolder folder;
  auto target = allocate_output_target(folder.path(), "cat.png", "png");
  ASSERT_TRUE(target.has_value());
  folder.write("cat-pictaro.png", "someone else");
  // A dangling link at number 1 looks free to the metadata test but refuses creation.
  ASSERT_EQ(::symlink("nowhere", folder.file("cat-pictaro-1.png").c_str()), 0);

  std::vector<std::string> tried;
  auto taken = take_output_name(*target, [&](const std::string& path) {
    tried.push_back(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(*taken, folder.file("cat-pictaro-2.png"));
  EXPECT_EQ(folder.read("cat-pictaro.png"), "someone else");
  EXPECT_EQ(tried.size(), 3u);
}

TEST(TakeOutputName, OtherErrorsEndWithTheSystemsDescription) {
  TestFolder folder;
  auto target = allocate_output_target(folder.path(), "cat.png", "png");
  ASSERT_TRUE(target.has_value());
  auto taken = take_output_name(*target, [](const std::string&) { return EACCES; });
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "Permission denied");
}

}  // namespace
}  // namespace pictaro::convert
