// Paths come from the page: it may name any file to read (that is its job), but no name, however
// crafted, makes a conversion write outside the chosen output folder or run anything.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/dispatch.h"
#include "imaging/codecs.h"
#include "sandbox.h"

namespace pictaro::hardening {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct PathCase {
  std::string name;
  std::string source_name;  // the picture's file name in the folder "src"
  std::string input;        // the path sent, "{src}" standing for that folder
  std::string output_name;  // what appears in the folder "out"
};

class PagePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PagePath, WritesOnlyIntoTheOutputFolder) {
  const PathCase& c = GetParam();
  Sandbox sandbox;
  sandbox.folder("src");
  imaging::Image picture(6, 4, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
  picture.samples<std::uint8_t>()[5] = 200;
  imaging::MemorySink png;
  ASSERT_TRUE(imaging::encode_png(picture, png).has_value());
  sandbox.write("src/" + c.source_name, png.data);
  const std::string out = sandbox.folder("out");
  std::string input = c.input;
  input.replace(input.find("{src}"), 5, sandbox.file("src"));
  const auto before = sandbox.tree();
  const auto cwd_before = fs::current_path();
  std::set<std::string> cwd_entries;
  for (const auto& entry : fs::directory_iterator(cwd_before))
    cwd_entries.insert(entry.path().string());

  commands::CommandDispatcher dispatcher(1);
  for (const char* format : {"png", "svg"}) {
    const commands::Reply reply =
        commands::call_command(dispatcher, "convert_image", convert_args(input, out, format));
    ASSERT_EQ(reply.kind, commands::ReplyKind::success) << format << ": " << reply.body;
    const std::string expected = c.output_name + "." + format;
    EXPECT_EQ(json::parse(reply.body)["outputPath"], out + "/" + expected);
    auto after = sandbox.tree();
    EXPECT_EQ(after.erase("out/" + expected), 1u) << format;
    EXPECT_EQ(after, before) << format;
    fs::remove(out + "/" + expected);
  }
  // Nothing was run: no command in a name left a trace here or in the working folder.
  EXPECT_EQ(fs::current_path(), cwd_before);
  std::set<std::string> cwd_after;
  for (const auto& entry : fs::directory_iterator(cwd_before))
    cwd_after.insert(entry.path().string());
  EXPECT_EQ(cwd_after, cwd_entries);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PagePath,
    ::testing::Values(
        PathCase{"shell_substitution", "$(touch PWNED).png", "{src}/$(touch PWNED).png",
                 "$(touch PWNED)-pictaro"},
        PathCase{"backquotes", "`touch PWNED`;rm -rf x.png", "{src}/`touch PWNED`;rm -rf x.png",
                 "`touch PWNED`;rm -rf x-pictaro"},
        PathCase{"windows_parent_folders", "..\\..\\evil.png", "{src}/..\\..\\evil.png",
                 "....evil-pictaro"},
        PathCase{"drive_and_stream_colons", "C:\\evil:stream.png", "{src}/C:\\evil:stream.png",
                 "Cevilstream-pictaro"},
        PathCase{"reserved_characters", "a*b?c<d>e|f\"g.png", "{src}/a*b?c<d>e|f\"g.png",
                 "abcdefg-pictaro"},
        PathCase{"dots_only_stem", "...png", "{src}/...png", "..-pictaro"},
        PathCase{"leading_dash", "-rf.png", "{src}/-rf.png", "-rf-pictaro"},
        PathCase{"line_break", "line\nbreak.png", "{src}/line\nbreak.png", "line\nbreak-pictaro"},
        PathCase{"parent_folders_in_the_input_path", "cat.png", "{src}/../src/./cat.png",
                 "cat-pictaro"},
        PathCase{"doubled_separators", "cat.png", "{src}//cat.png", "cat-pictaro"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pictaro::hardening
