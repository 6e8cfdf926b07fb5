/*
 * Tests how output file names are chosen and then claimed in a folder. Table cases pass through a
 * local wrapper around allocate_output_target and check the name it picks. That name is the
 * input's final component minus its last extension and nine removed characters, then "-pictaro",
 * an optional number, and the format's extension. Existing files or folders push the choice to the
 * next free candidate, and allocation itself creates nothing. Long-name cases force name_limit on
 * an OutputName and check that candidate_path shortens only the stem, at whole UTF-8 characters.
 * take_output_name is driven with a creation callback that returns errno values.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/output_path.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

// The path of the first free candidate.
Result<std::string> allocate_output_path(const std::string& folder, const std::string& input_path,
                                         OutputFormat format) {
  // Errors pass through unchanged; on success only the chosen path is kept and the rest of the
  // target is dropped.
  auto target = allocate_output_target(folder, input_path, format);
  if (!target) return fail(std::move(target.error()));
  return std::move(target->path);
}

// One row of the naming table; name also becomes the test's suffix through the instantiation's
// name generator.
struct NamingCase {
  const char* name;
  const char* input;  // source path; only its final component matters
  // A format name, turned into an OutputFormat by testing::format_named.
  const char* format;
  std::vector<std::string> files;    // present in the output folder beforehand
  std::vector<std::string> folders;  // sub-folders present beforehand
  const char* expected;              // file name chosen
};

// Candidates go plain name, then -1, -2 and so on, so two_taken lands on -2 while gap_at_zero
// still gets the plain name because it is free. The extension comes from the format, so jpeg gives
// .jpg and only the last source extension is dropped. A root, a ".." component or a stem that is
// not valid UTF-8 all fall back to "image".
const NamingCase NAMING_CASES[] = {
    {"empty_folder", "/src/cat.png", "jpeg", {}, {}, "cat-pictaro.jpg"},
    {"plain_taken", "/src/cat.png", "jpeg", {"cat-pictaro.jpg"}, {}, "cat-pictaro-1.jpg"},
    {"two_taken",
     "/src/cat.png",
     "jpeg",
     {"cat-pictaro.jpg", "cat-pictaro-1.jpg"},
     {},
     "cat-pictaro-2.jpg"},
    {"gap_at_zero", "/src/cat.png", "jpeg", {"cat-pictaro-1.jpg"}, {}, "cat-pictaro.jpg"},
    {"gap_in_middle",
     "cat.png",
     "png",
     {"cat-pictaro.png", "cat-pictaro-2.png"},
     {},
     "cat-pictaro-1.png"},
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
  // Sub-folders are made with the candidate names so the case checks that any existing entry, not
  // just a regular file, counts as taken.
  for (const auto& sub : c.folders) std::filesystem::create_directory(folder.file(sub));
  // Listed before the call so the last check can show that allocation only looks and leaves no
  // file or reservation behind.
  const auto before = folder.names();

  auto chosen = allocate_output_path(folder.path(), c.input, testing::format_named(c.format));
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, folder.file(c.expected));
  EXPECT_EQ(folder.names(), before) << "allocation must create nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, OutputNaming, ::testing::ValuesIn(NAMING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A trailing separator on the folder must not give "//" in the result.
TEST(OutputNaming, FolderEndingInSeparatorGetsNoSecondOne) {
  TestFolder folder;
  auto chosen = allocate_output_path(folder.path() + "/", "cat.png", OutputFormat::png);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder.path() + "/cat-pictaro.png");
}

TEST(OutputNaming, AllTenThousandTakenFails) {
  TestFolder folder;
  // Number 0 is the plain name, so this loop takes the plain name and -1 up to -(MAX_NAME_ATTEMPTS
  // - 1), the last of which is the -9999 freed below.
  for (std::uint32_t n = 0; n < MAX_NAME_ATTEMPTS; ++n) {
    const std::string name =
        n == 0 ? "cat-pictaro.svg" : "cat-pictaro-" + std::to_string(n) + ".svg";
    // O_EXCL makes each creation fail if the name already exists, and the ASSERT stops the test
    // there.
    const int fd = ::open(folder.file(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // With every candidate taken the search gives up with this fixed message instead of going past
  // the attempt limit.
  auto chosen = allocate_output_path(folder.path(), "/src/cat.png", OutputFormat::svg);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "Too many similarly named outputs in this folder.");

  // Freeing the last number makes exactly that one the answer.
  ::unlink(folder.file("cat-pictaro-9999.svg").c_str());
  chosen = allocate_output_path(folder.path(), "/src/cat.png", OutputFormat::svg);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder.file("cat-pictaro-9999.svg"));
}

// Names longer than the file system takes ("File name too long") lose the end of their stem,
// never "-pictaro", the number or the extension, and never half a character.
struct LongNameCase {
  const char* name;
  std::string stem;  // of the source file
  const char* format;
  std::uint32_t number;
  // In bytes, as the expected names count UTF-8 bytes; it replaces the folder's real limit so the
  // cases do not depend on any file system.
  std::size_t limit;
  std::string expected;  // file name
};

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The suffix keeps its full length and the stem gets what is left. "-pictaro.png" is 12 bytes, so
// 243 a's fill 255 exactly, ".webp" leaves 242, "-pictaro-1.svg" leaves 241 and
// "-pictaro-9999.svg" leaves 238. With limit 19, "holiday photo" keeps 7 bytes, "holiday". When
// the suffix alone is longer than the limit, as in no_room_for_the_stem, the stem becomes empty
// and the suffix is still kept whole.
const LongNameCase LONG_NAME_CASES[] = {
    {"fits_exactly", repeat("a", 243), "png", 0, 255, repeat("a", 243) + "-pictaro.png"},
    {"one_byte_over", repeat("a", 244), "png", 0, 255, repeat("a", 243) + "-pictaro.png"},
    {"issue_example", repeat("a", 248), "png", 0, 255, repeat("a", 243) + "-pictaro.png"},
    {"longer_extension", repeat("a", 248), "webp", 0, 255, repeat("a", 242) + "-pictaro.webp"},
    {"jpeg_extension", repeat("a", 248), "jpeg", 0, 255, repeat("a", 243) + "-pictaro.jpg"},
    {"number_takes_room", repeat("a", 248), "svg", 1, 255, repeat("a", 241) + "-pictaro-1.svg"},
    {"largest_number", repeat("a", 248), "svg", 9999, 255, repeat("a", 238) + "-pictaro-9999.svg"},
    {"short_stem_with_number_untouched", "cat", "svg", 9999, 255, "cat-pictaro-9999.svg"},
    // 'é' is two bytes: 121 of them (242 bytes) fit where 243 bytes are free.
    {"two_byte_characters", repeat("é", 124), "png", 0, 255, repeat("é", 121) + "-pictaro.png"},
    // A four-byte character is dropped whole when only three of its bytes would fit.
    {"four_byte_characters", "ab" + repeat("😀", 61), "png", 0, 255,
     "ab" + repeat("😀", 60) + "-pictaro.png"},
    {"small_limit", "holiday photo", "png", 0, 19, "holiday-pictaro.png"},
    {"no_room_for_the_stem", "cat", "webp", 0, 10, "-pictaro.webp"},
};

class LongOutputName : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongOutputName, ShortensTheStemToFit) {
  const LongNameCase& c = GetParam();
  // "/out" is only text here; the limit is set by hand on the next line and the name is checked
  // through candidate_path alone.
  OutputName name = output_name("/out", "/src/" + c.stem + ".png", testing::format_named(c.format));
  name.name_limit = c.limit;
  EXPECT_EQ(candidate_path(name, c.number), "/out/" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LongOutputName, ::testing::ValuesIn(LONG_NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Expects the temporary folder's file system to take names of 255 bytes, so the real limit gives
// the same 243 a's as the table.
TEST(LongOutputName, FolderLimitComesFromTheFileSystem) {
  TestFolder folder;
  const std::string stem(248, 'a');

  auto chosen = allocate_output_path(folder.path(), folder.file(stem + ".png"), OutputFormat::png);
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, folder.file(std::string(243, 'a') + "-pictaro.png"));
  // The name is one the file system really takes.
  const int fd = ::open(chosen->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  ::close(fd);

  // Taken now: the next one is numbered and shortened further.
  chosen = allocate_output_path(folder.path(), folder.file(stem + ".png"), OutputFormat::png);
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, folder.file(std::string(241, 'a') + "-pictaro-1.png"));
}

struct CleanCase {
  const char* input;
  const char* expected;
};

TEST(CleanFileName, RemovesOnlyTheNineCharacters) {
  const CleanCase cases[] = {
      {"plain", "plain"},         {"a/b\\c", "abc"},
      {"\"*/:<>?\\|", ""},        {"dots.and spaces", "dots.and spaces"},
      {"tab\there", "tab\there"}, {"ünï:cødé", "ünïcødé"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.input), c.expected) << c.input;
}

// The plain name is free at allocation and taken only afterwards, so take_output_name must fall
// forward on refusal instead of trusting the earlier check.
TEST(TakeOutputName, TakenChosenNameMovesToNextFreeNumber) {
  TestFolder folder;
  auto target = allocate_output_target(folder.path(), "cat.png", OutputFormat::png);
  ASSERT_TRUE(target.has_value());
  folder.write("cat-pictaro.png", "someone else");
  // A dangling link at number 1 looks free to the metadata test but refuses creation.
  ASSERT_EQ(::symlink("nowhere", folder.file("cat-pictaro-1.png").c_str()), 0);

  std::vector<std::string> tried;
  // The callback creates with O_EXCL, which fails with EEXIST on the existing file and also on the
  // dangling link. The third candidate, -2, is the first to succeed, which is why exactly three
  // paths are tried.
  auto taken = take_output_name(*target, [&](const std::string& path) {
    tried.push_back(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ(*taken, folder.file("cat-pictaro-2.png"));
  // The file that appeared at the chosen name keeps its content.
  EXPECT_EQ(folder.read("cat-pictaro.png"), "someone else");
  EXPECT_EQ(tried.size(), 3u);
}

TEST(TakeOutputName, OtherErrorsEndWithTheSystemsDescription) {
  TestFolder folder;
  auto target = allocate_output_target(folder.path(), "cat.png", OutputFormat::png);
  ASSERT_TRUE(target.has_value());
  // A refusal other than an existing name stops the search at once, and its message is the
  // system's text for the errno, here EACCES.
  auto taken = take_output_name(*target, [](const std::string&) { return EACCES; });
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "Permission denied");
}

}  // namespace
}  // namespace pictaro::convert
