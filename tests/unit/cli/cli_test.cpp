// Runs the real pictaro executable and checks what a script would see: standard output,
// standard error and the exit code.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/options.h"
#include "imaging/codecs.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Appends `text` to a shell command as one single-quoted word.
void append_quoted(std::string& command, const std::string& text) {
  command.push_back(' ');
  command.push_back('\'');
  for (char c : text) {
    if (c == '\'') {
      command.append("'\\''");
    } else {
      command.push_back(c);
    }
  }
  command.push_back('\'');
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_ / "out"); }

  // `shell_setup` runs in the same shell first (limits, signal dispositions the tool inherits).
  Outcome pictaro(const std::vector<std::string>& args, const std::string& shell_setup = "") const {
    std::string command = shell_setup.empty() ? "" : shell_setup + "; exec";
    append_quoted(command, PICTARO_EXECUTABLE);
    for (const auto& arg : args) append_quoted(command, arg);
    command.append(" >");
    append_quoted(command, (folder_ / "stdout").string());
    command.append(" 2>");
    append_quoted(command, (folder_ / "stderr").string());
    command.append(" </dev/null");
    const int status = std::system(command.c_str());
    Outcome run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(folder_ / "stdout");
    run.err = slurp(folder_ / "stderr");
    return run;
  }

  // As pictaro() but with standard error on a pseudo-terminal, as when a person runs the tool
  // in a terminal; standard output still goes to a file, as when it is piped on. With
  // `interrupt_when`, the tool gets SIGINT (a Ctrl-C) as soon as its terminal shows that text.
  Outcome pictaro_on_terminal(const std::vector<std::string>& args,
                              std::string_view interrupt_when = {}) const {
    Outcome run;
    int terminal = -1;
    int child_side = -1;
    if (::openpty(&terminal, &child_side, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return run;
    }
    // Everything the child needs is made before fork: it only opens, duplicates and executes.
    std::vector<std::string> words = {PICTARO_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out_path = (folder_ / "stdout").string();

    const pid_t child = ::fork();
    if (child == 0) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0) ::_exit(126);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(child_side, STDERR_FILENO);
      ::close(terminal);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(child_side);
    char buffer[4096];
    bool interrupted = false;
    for (;;) {
      const ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got > 0) {
        run.err.append(buffer, static_cast<std::size_t>(got));
        if (!interrupt_when.empty() && !interrupted &&
            run.err.find(interrupt_when) != std::string::npos) {
          interrupted = true;
          ::kill(child, SIGINT);
        }
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed its side
      }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(out_path);
    return run;
  }

  // A small picture of our own, so the tests do not depend on the sample's exact look.
  std::string write_png(const std::string& name, std::uint32_t width, std::uint32_t height) const {
    pictaro::imaging::Image image(width, height, pictaro::imaging::ChannelLayout::rgb,
                                  pictaro::imaging::SampleType::u8);
    auto samples = image.samples<std::uint8_t>();
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::uint8_t>((i / 3) % 5 * 60);
    return saved_png(name, image);
  }

  std::string out_dir() const { return (folder_ / "out").string(); }

  // The picture as a PNG named `name` in the test's folder; returns its path.
  std::string saved_png(const std::string& name, const pictaro::imaging::Image& image) const {
    pictaro::imaging::MemorySink sink;
    EXPECT_TRUE(pictaro::imaging::encode_png(image, sink));
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.data.data()),
               static_cast<std::streamsize>(sink.data.size()));
    return path;
  }

  // Noise: colour tracing it at full size takes seconds, long enough to be watched and stopped.
  std::string write_noise_png(const std::string& name, std::uint32_t side) const {
    pictaro::imaging::Image image(side, side, pictaro::imaging::ChannelLayout::rgb,
                                  pictaro::imaging::SampleType::u8);
    std::uint32_t state = 99;
    for (auto& sample : image.samples<std::uint8_t>()) {
      state = state * 1664525u + 1013904223u;
      sample = static_cast<std::uint8_t>(state >> 24);
    }
    return saved_png(name, image);
  }

  const pictaro::test_support::ScratchFolder scratch_{"pictaro_cli"};
  const fs::path folder_{scratch_.path()};
};

TEST_F(Cli, InspectPrintsTheRecordOnOneLine) {
  const Outcome run = pictaro({"inspect", PICTARO_SAMPLE});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string start = R"({"width":480,"height":320,"sizeBytes":)" +
                            std::to_string(fs::file_size(PICTARO_SAMPLE)) +
                            R"(,"previewDataUrl":"data:image/png;base64,)";
  EXPECT_EQ(run.out.rfind(start, 0), 0u) << run.out.substr(0, 100);
  EXPECT_EQ(run.out.substr(run.out.size() - 3), "\"}\n");
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
  EXPECT_EQ(run.err, "");
}

TEST_F(Cli, InspectFailureGoesToStandardError) {
  const Outcome run = pictaro({"inspect", (folder_ / "none.png").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Input file doesn't exist or isn't a regular file.\n");
}

// --version answers on its own, although every other use needs a subcommand.
TEST_F(Cli, VersionIsTheProjectVersion) {
  const Outcome run = pictaro({"--version"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "pictaro " PICTARO_PROJECT_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

struct CallCase {
  const char* name;
  std::string command;
  std::string args;
  int exit_code;
  std::string out_prefix;  // standard output starts with this ("" = must be empty)
};

class CliCall : public Cli, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CliCall, RepliesAsJson) {
  const CallCase& c = GetParam();
  const Outcome run = pictaro({"call", c.command, c.args});
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  if (c.out_prefix.empty()) {
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  } else {
    EXPECT_EQ(run.out.rfind(c.out_prefix, 0), 0u) << run.out.substr(0, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliCall,
    ::testing::Values(
        CallCase{"inspect_record", "inspect_image",
                 std::string(R"({"path":")") + PICTARO_SAMPLE + "\"}", 0,
                 R"({"width":480,"height":320,)"},
        CallCase{"missing_key_as_json_string", "inspect_image", "{}", 1,
                 "\"invalid args `path` for command `inspect_image`: command inspect_image missing "
                 "required key path\"\n"},
        CallCase{"job_message_as_json_string", "inspect_image", R"({"path":"no/such.png"})", 1,
                 "\"Input file doesn't exist or isn't a regular file.\"\n"},
        CallCase{
            "quality_too_wide", "convert_image",
            R"({"inputPath":"a.png","outputDir":".","options":["png","poster","color",4,6,0,300]})",
            1, "\"invalid args `options` for command `convert_image`: "},
        CallCase{"unknown_command", "delete_everything", "{}", 2, ""},
        CallCase{"arguments_not_json", "inspect_image", "{path:", 2, ""}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; });

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
};

class CliUsage : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, IsRefusedBeforeAnyWork) {
  const UsageCase& c = GetParam();
  std::vector<std::string> args = c.args;
  for (auto& arg : args) {
    if (arg == "OUT") arg = out_dir();
  }
  const Outcome run = pictaro(args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  if (c.exit_code == 2) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(fs::is_empty(out_dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliUsage,
    ::testing::Values(
        UsageCase{"no_subcommand", {}, 2}, UsageCase{"unknown_subcommand", {"draw"}, 2},
        UsageCase{"help", {"--help"}, 0}, UsageCase{"inspect_without_file", {"inspect"}, 2},
        UsageCase{"call_without_json", {"call", "inspect_image"}, 2},
        UsageCase{"convert_without_folder", {"convert", PICTARO_SAMPLE}, 2},
        UsageCase{"convert_without_files", {"convert", "-o", "OUT"}, 2},
        UsageCase{"format_jpg", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--format", "jpg"}, 2},
        UsageCase{"preset_capitalised",
                  {"convert", PICTARO_SAMPLE, "-o", "OUT", "--preset", "Poster"},
                  2},
        UsageCase{"quality_zero", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--quality", "0"}, 2},
        UsageCase{
            "quality_too_wide", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--quality", "300"}, 2},
        UsageCase{
            "speckle_fraction", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--speckle", "4.0"}, 2},
        UsageCase{
            "speckle_negative", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--speckle", "-1"}, 2},
        UsageCase{"precision_out_of_range",
                  {"convert", PICTARO_SAMPLE, "-o", "OUT", "--precision", "9"},
                  2},
        UsageCase{"dimension_over_limit",
                  {"convert", PICTARO_SAMPLE, "-o", "OUT", "--max-dimension", "16385"},
                  2},
        UsageCase{"trace_resolution_unknown",
                  {"convert", PICTARO_SAMPLE, "-o", "OUT", "--trace-resolution", "half"},
                  2},
        UsageCase{"svg_style_unknown",
                  {"convert", PICTARO_SAMPLE, "-o", "OUT", "--svg-style", "pretty"},
                  2},
        UsageCase{"colors_one", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--colors", "1"}, 2},
        UsageCase{"colors_65", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--colors", "65"}, 2},
        UsageCase{"zero_jobs", {"convert", PICTARO_SAMPLE, "-o", "OUT", "--jobs", "0"}, 2}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// Refusals name what is wrong: the accepted names, or the setting's own range.
struct UsageMessageCase {
  const char* name;
  std::vector<std::string> settings;
  std::string message;  // a line of standard error
};

class CliUsageMessage : public Cli, public ::testing::WithParamInterface<UsageMessageCase> {};

TEST_P(CliUsageMessage, NamesTheRule) {
  const UsageMessageCase& c = GetParam();
  std::vector<std::string> args = {"convert", PICTARO_SAMPLE, "-o", out_dir()};
  args.insert(args.end(), c.settings.begin(), c.settings.end());
  const Outcome run = pictaro(args);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find(c.message + "\n"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliUsageMessage,
    ::testing::Values(
        UsageMessageCase{
            "format_jpg", {"--format", "jpg"}, "--format: jpg not in {svg,png,jpeg,webp,bmp}"},
        UsageMessageCase{"quality_too_wide",
                         {"--quality", "300"},
                         "--quality: '300' is not a whole number from 1 to 100"},
        UsageMessageCase{"quality_zero", {"--quality", "0"}, "JPEG quality must be from 1 to 100."},
        UsageMessageCase{"speckle_too_wide",
                         {"--speckle", "99999999999999999999"},
                         "--speckle: '99999999999999999999' is not a whole number from 0 to 128"},
        UsageMessageCase{"speckle_129", {"--speckle", "129"}, "Tracing parameters out of range."},
        UsageMessageCase{"precision_text",
                         {"--precision", "six"},
                         "--precision: 'six' is not a whole number from 1 to 8"},
        UsageMessageCase{"dimension_negative",
                         {"--max-dimension", "-1"},
                         "--max-dimension: '-1' is not a whole number from 0 to 16384"},
        UsageMessageCase{"svg_style_unknown",
                         {"--svg-style", "small"},
                         "--svg-style: small not in {compact,exact}"},
        UsageMessageCase{
            "colors_one", {"--colors", "1"}, "Color count must be 0 (all colors) or from 2 to 64."},
        UsageMessageCase{"colors_negative",
                         {"--colors", "-4"},
                         "--colors: '-4' is not a whole number from 0 to 64"},
        UsageMessageCase{"dimension_over_limit",
                         {"--max-dimension", "16385"},
                         "Maximum dimension must be 16,384 pixels or below."}),
    [](const ::testing::TestParamInfo<UsageMessageCase>& info) { return info.param.name; });

// The help shows each setting's default as the tool applies it; it must be the table's.
TEST_F(Cli, ConvertDefaultsAreTheTables) {
  using namespace pictaro::convert;
  const Outcome help = pictaro({"convert", "--help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  const std::pair<std::string_view, std::string> defaults[] = {
      {FORMAT_SETTING.flag, std::string(choice_name(FORMAT_SETTING, FORMAT_SETTING.fallback))},
      {PRESET_SETTING.flag, std::string(choice_name(PRESET_SETTING, PRESET_SETTING.fallback))},
      {COLOR_MODE_SETTING.flag,
       std::string(choice_name(COLOR_MODE_SETTING, COLOR_MODE_SETTING.fallback))},
      {TRACE_RESOLUTION_SETTING.flag,
       std::string(choice_name(TRACE_RESOLUTION_SETTING, TRACE_RESOLUTION_SETTING.fallback))},
      {SVG_STYLE_SETTING.flag,
       std::string(choice_name(SVG_STYLE_SETTING, SVG_STYLE_SETTING.fallback))},
      {SPECKLE_SETTING.flag, std::to_string(SPECKLE_SETTING.fallback)},
      {COLOR_PRECISION_SETTING.flag, std::to_string(COLOR_PRECISION_SETTING.fallback)},
      {MAX_DIMENSION_SETTING.flag, std::to_string(MAX_DIMENSION_SETTING.fallback)},
      {JPEG_QUALITY_SETTING.flag, std::to_string(JPEG_QUALITY_SETTING.fallback)},
  };
  for (const auto& [flag, value] : defaults) {
    const std::size_t at = help.out.find(std::string(flag) + " ");
    ASSERT_NE(at, std::string::npos) << flag << " missing from\n" << help.out;
    // "--speckle N=4   Speckle size ..." or "--format TEXT:{svg,...}=svg" alone on its line.
    const std::size_t end = help.out.find_first_of(" \n", at + flag.size() + 1);
    const std::string shown = help.out.substr(at, end - at);
    EXPECT_TRUE(shown.ends_with("=" + value)) << shown;
  }
}

TEST_F(Cli, ConvertReportsEveryFileInOrder) {
  const std::string good = write_png("good.png", 40, 30);
  const std::string missing = (folder_ / "missing.png").string();
  const Outcome run = pictaro({"convert", good, missing, "-o", out_dir(), "--format", "png"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string output = (fs::path(out_dir()) / "good-pictaro.png").string();
  EXPECT_EQ(run.out, good + " -> " + output + "\n" + missing +
                         ": Input file doesn't exist or isn't a regular file.\n");
  EXPECT_EQ(run.err, "");  // no progress bar: standard error is not a terminal here
  ASSERT_TRUE(fs::is_regular_file(output));
  auto decoded = pictaro::imaging::decode_image(output, pictaro::imaging::ImageFormat::png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width(), 40u);
}

// A tree of 200 pictures three levels deep, with a note, a hidden file and a link to a folder
// outside it: the outputs mirror the tree under the output folder and nothing else is written.
TEST_F(Cli, ConvertRecursiveKeepsTheTreeInsideTheOutputFolder) {
  const std::string one = write_png("one.png", 3, 2);
  const fs::path tree = folder_ / "tree";
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside);
  fs::copy_file(one, outside / "secret.png");
  std::set<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string level = i % 3 == 0 ? "" : i % 3 == 1 ? "a" : "a/b";
    fs::create_directories(tree / level);
    const std::string name = "p" + std::to_string(1000 + i);
    fs::copy_file(one, tree / level / (name + ".png"));
    expected.insert((level.empty() ? "" : level + "/") + name + "-pictaro.bmp");
  }
  std::ofstream(tree / "a" / "notes.txt") << "not a picture";
  std::ofstream(tree / ".hidden.png") << "hidden";
  fs::create_directory_symlink(outside, tree / "a" / "b" / "linked");

  const Outcome run = pictaro(
      {"convert", tree.string(), "-o", out_dir(), "--format", "bmp", "--recursive", "--jobs", "2"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            tree.string() + ": 200 pictures added, 2 files skipped: a/b/linked, a/notes.txt\n");
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 200);
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(out_dir())) {
    if (entry.is_regular_file())
      written.insert(fs::relative(entry.path(), out_dir()).generic_string());
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// Without --recursive only the folder's own pictures go, and what was left out is said; a file
// named on the command line that is not a picture gets its own line.
TEST_F(Cli, ConvertFolderFlatAndNamedNonPictures) {
  const std::string one = write_png("one.png", 3, 2);
  fs::create_directories(folder_ / "flat" / "sub");
  fs::copy_file(one, folder_ / "flat" / "top.png");
  fs::copy_file(one, folder_ / "flat" / "sub" / "deep.png");
  const std::string notes = (folder_ / "notes.txt").string();
  std::ofstream(notes) << "text";
  const Outcome run =
      pictaro({"convert", (folder_ / "flat").string(), notes, "-o", out_dir(), "--format", "png"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, (folder_ / "flat").string() +
                         ": 1 picture added; 1 sub-folder left out (add --recursive)\n");
  // The list of formats grows with the decoders; the line's shape is what matters here.
  const std::string converted = (folder_ / "flat" / "top.png").string() + " -> " +
                                (fs::path(out_dir()) / "top-pictaro.png").string() + "\n";
  EXPECT_TRUE(run.out.starts_with(converted + notes + ": Supported input: PNG, JPG, ")) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
}

constexpr std::string_view ERASE_BAR = "\r\x1b[K";

// True when the text is nothing but progress bars ("\r[" 30 of '#' or '-' "] n/2") and erasures.
bool only_bars_and_erasures(std::string_view text) {
  constexpr std::size_t BAR = 30;
  while (!text.empty()) {
    if (text.starts_with(ERASE_BAR)) {
      text.remove_prefix(ERASE_BAR.size());
      continue;
    }
    if (!text.starts_with("\r[") || text.size() < 2 + BAR + 5) return false;
    const std::string_view cells = text.substr(2, BAR);
    if (cells.find_first_not_of("#-") != std::string_view::npos) return false;
    const std::string_view count = text.substr(2 + BAR, 5);
    if (!count.starts_with("] ") || count[2] < '0' || count[2] > '2' || !count.ends_with("/2"))
      return false;
    text.remove_prefix(2 + BAR + 5);
  }
  return true;
}

TEST_F(Cli, ConvertDrawsAProgressBarOnATerminalAndErasesIt) {
  const std::string first = write_png("first.png", 30, 20);
  const std::string second = write_png("second.png", 20, 30);
  const Outcome run =
      pictaro_on_terminal({"convert", first, second, "-o", out_dir(), "--format", "webp"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // The result lines are untouched by the bar, which lives on standard error alone.
  EXPECT_EQ(run.out, first + " -> " + (fs::path(out_dir()) / "first-pictaro.webp").string() + "\n" +
                         second + " -> " + (fs::path(out_dir()) / "second-pictaro.webp").string() +
                         "\n");
  // The empty bar comes first; every bar drawn counts finished files out of two, and the last
  // thing written erases the bar, so the terminal ends as it was.
  EXPECT_EQ(run.err.rfind("\r[------------------------------] 0/2", 0), 0u) << run.err;
  EXPECT_TRUE(run.err.ends_with(ERASE_BAR)) << run.err;
  EXPECT_TRUE(only_bars_and_erasures(run.err)) << run.err;
}

// A long file shows its stage beside the bar; Ctrl-C once it is clustering stops it: the file
// reads "Stopped.", the second file is never started, nothing is left in the folder, and the
// exit status is the shell's for an interrupted command.
TEST_F(Cli, CtrlCStopsALongConversionAndLeavesNothing) {
  const std::string long_one = write_noise_png("noise.png", 1200);
  const std::string next = write_png("next.png", 20, 10);
  const Outcome run =
      pictaro_on_terminal({"convert", long_one, next, "-o", out_dir(), "--jobs", "1", "--precision",
                           "8", "--speckle", "0", "--trace-resolution", "full"},
                          "clustering");
  EXPECT_NE(run.err.find("clustering"), std::string::npos) << run.err;
  EXPECT_EQ(run.exit_code, 130) << run.out << run.err;
  EXPECT_EQ(run.out, long_one + ": Stopped.\n");
  EXPECT_TRUE(fs::is_empty(out_dir())) << fs::directory_iterator(out_dir())->path();
}

TEST_F(Cli, ConvertJsonLinesLeaveThePreviewOut) {
  const std::string good = write_png("pic.png", 20, 10);
  const Outcome run = pictaro({"convert", good, "-o", out_dir(), "--format", "bmp", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string output = (fs::path(out_dir()) / "pic-pictaro.bmp").string();
  EXPECT_EQ(run.out, R"({"input":")" + good + R"(","result":{"outputPath":")" + output +
                         R"(","outputBytes":)" + std::to_string(fs::file_size(output)) +
                         R"(,"vectorPaths":null,"outputWidth":20,"outputHeight":10}})" + "\n");

  const Outcome failed = pictaro({"convert", "nope.gif", "-o", out_dir(), "--json"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out,
            R"({"input":"nope.gif","error":"Input file doesn't exist or isn't a regular file."})"
            "\n");
}

// Many conversions of one source into one folder at the same time: each must get a name of its
// own, and none may overwrite another's file.
TEST_F(Cli, ParallelConversionsNeverOverwriteEachOther) {
  constexpr int COPIES = 24;
  const std::string source = write_png("same.png", 64, 48);
  std::vector<std::string> args = {"convert"};
  for (int i = 0; i < COPIES; ++i) args.push_back(source);
  for (std::string extra : {"-o", "OUT", "--format", "png", "--jobs", "8"})
    args.push_back(extra == "OUT" ? out_dir() : extra);
  const Outcome run = pictaro(args);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  std::set<std::string> reported;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind(source + " -> ", 0), 0u) << line;
    reported.insert(line.substr(source.size() + 4));
  }
  EXPECT_EQ(reported.size(), static_cast<std::size_t>(COPIES))
      << "two conversions reported the same output";

  std::set<std::string> expected = {(fs::path(out_dir()) / "same-pictaro.png").string()};
  for (int n = 1; n < COPIES; ++n)
    expected.insert(
        (fs::path(out_dir()) / ("same-pictaro-" + std::to_string(n) + ".png")).string());
  EXPECT_EQ(reported, expected);

  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out_dir())) {
    ++files;
    auto decoded = pictaro::imaging::decode_image(entry.path(), pictaro::imaging::ImageFormat::png);
    ASSERT_TRUE(decoded) << entry.path() << ": " << decoded.error();
    EXPECT_EQ(decoded->width(), 64u);
  }
  EXPECT_EQ(files, static_cast<std::size_t>(COPIES));
}

// A disk that fills up during a batch: the file in progress fails with the system's message and
// leaves nothing, and the batch goes on with the next file, which fits.
TEST_F(Cli, FullDiskFailsOneFileAndTheBatchGoesOn) {
  const std::string big = write_png("big.png", 200, 200);     // a 120,054-byte BMP
  const std::string small = write_png("small.png", 8, 8);     // a 246-byte BMP
  const std::string after = write_png("after.png", 300, 10);  // 9,054 bytes: fails as well
  // Files may grow to 16 blocks of 512 bytes; writes past that fail with EFBIG, as on a full
  // disk, rather than raising SIGXFSZ, which the shell ignores for the tool.
  const Outcome run = pictaro({"convert", big, small, after, "-o", out_dir(), "--format", "bmp"},
                              "trap '' XFSZ; ulimit -f 16");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string output = (fs::path(out_dir()) / "small-pictaro.bmp").string();
  EXPECT_EQ(run.out, big + ": File too large\n" + small + " -> " + output + "\n" + after +
                         ": File too large\n");
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(out_dir()))
    present.insert(entry.path().filename().string());
  EXPECT_EQ(present, std::set<std::string>{"small-pictaro.bmp"});
  EXPECT_EQ(fs::file_size(output), 246u);
}

}  // namespace
