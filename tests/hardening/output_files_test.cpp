// Conversions never replace or truncate a file, and a failed one leaves nothing behind: a disk
// that fills up part-way, names taken by dangling links, and another program writing into the
// same folder while conversions run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.h"
#include "convert/output_path.h"
#include "hostile_pictures.h"
#include "imaging/codecs.h"
#include "sandbox.h"

namespace pictaro::hardening {
namespace {

namespace fs = std::filesystem;
using commands::ReplyKind;
using nlohmann::json;

std::string write_png(const Sandbox& sandbox, const std::string& name,
                      const imaging::Image& image) {
  imaging::MemorySink png;
  EXPECT_TRUE(imaging::encode_png(image, png).has_value());
  return sandbox.write(name, png.data);
}

// Files may grow no larger than `bytes` while it lives: writes past that fail with EFBIG, as on
// a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
};

struct FullDiskCase {
  std::string name;
  std::string format;
  std::string color_mode;
  std::uint32_t max_dimension;
  std::string message;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// The disk fills up at any byte of the output: at the start, inside and at the edges of a
// buffered block, one byte short of the end. Each time the conversion fails with the system's
// message and leaves nothing; with room for exactly the whole file it succeeds.
TEST_P(FullDisk, FailedWriteLeavesNoPartialFile) {
  const FullDiskCase& c = GetParam();
  Sandbox sandbox;
  const bool vector = c.format == "svg" && c.max_dimension == 0;
  const std::string input =
      write_png(sandbox, "cat.png", vector ? checkerboard(128, 4) : noise(128));
  const std::string out = sandbox.folder("out");
  json args = convert_args(input, out, c.format);
  args["options"]["colorMode"] = c.color_mode;
  args["options"]["maxDimension"] = c.max_dimension;
  // The long-standing text: these small pictures fill several buffered blocks only in it.
  if (c.format == "svg") args["options"]["svgStyle"] = "exact";
  commands::CommandDispatcher dispatcher(1);

  // The size of the whole output, from a conversion with room enough.
  const commands::Reply whole = commands::call_command(dispatcher, "convert_image", args);
  ASSERT_EQ(whole.kind, ReplyKind::success) << whole.body;
  const std::uint64_t size = json::parse(whole.body)["outputBytes"].get<std::uint64_t>();
  fs::remove(json::parse(whole.body)["outputPath"].get<std::string>());
  constexpr std::uint64_t BLOCK = 8192;  // the writer's buffer
  ASSERT_GT(size, 2 * BLOCK) << "the picture must fill several buffered blocks";

  std::set<std::uint64_t> limits = {0,         1,         BLOCK - 1, BLOCK,
                                    BLOCK + 1, 2 * BLOCK, size / 2,  size - 1};
  for (std::uint64_t step = 1; step < 8; ++step) limits.insert(size * step / 8 + step);
  for (const std::uint64_t limit : limits) {
    commands::Reply reply;
    {
      const FileSizeLimit full(static_cast<rlim_t>(limit));
      reply = commands::call_command(dispatcher, "convert_image", args);
    }
    EXPECT_EQ(reply.kind, ReplyKind::failure) << "room for " << limit << " of " << size << " bytes";
    EXPECT_EQ(reply.body, c.message) << "room for " << limit << " bytes";
    EXPECT_EQ(sandbox.tree(), (std::set<std::string>{"cat.png", "out"}))
        << "room for " << limit << " bytes";
  }

  // Room for exactly the whole file is room enough.
  commands::Reply exact;
  {
    const FileSizeLimit full(static_cast<rlim_t>(size));
    exact = commands::call_command(dispatcher, "convert_image", args);
  }
  ASSERT_EQ(exact.kind, ReplyKind::success) << exact.body;
  EXPECT_EQ(json::parse(exact.body)["outputBytes"].get<std::uint64_t>(), size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(FullDiskCase{"png", "png", "color", 0, "File too large"},
                      FullDiskCase{"jpeg", "jpeg", "color", 0, "File too large"},
                      FullDiskCase{"webp", "webp", "color", 0, "File too large"},
                      FullDiskCase{"bmp", "bmp", "color", 0, "File too large"},
                      FullDiskCase{"svg_document", "svg", "binary", 0, "File too large"},
                      FullDiskCase{"svg_scaled", "svg", "color", 64, "File too large"}),
    [](const auto& info) { return info.param.name; });

// A dangling link looks free to the name test (it follows links) but must not be written
// through: the file it points to would be created outside the output folder.
struct LinkCase {
  std::string name;
  std::string format;
  std::uint32_t max_dimension;
  std::string link_name;  // in the output folder
  std::string output_name;
};

class DanglingLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DanglingLink, IsNeverWrittenThrough) {
  const LinkCase& c = GetParam();
  Sandbox sandbox;
  const std::string input = write_png(sandbox, "cat.png", checkerboard(96, 8));
  const std::string out = sandbox.folder("out");
  const std::string& link_name = c.link_name;
  const std::string victim = sandbox.file("victim");
  fs::create_symlink(victim, sandbox.file("out/" + link_name));
  json args = convert_args(input, out, c.format);
  args["options"]["colorMode"] = "binary";
  args["options"]["maxDimension"] = c.max_dimension;
  commands::CommandDispatcher dispatcher(1);

  const commands::Reply reply = commands::call_command(dispatcher, "convert_image", args);
  ASSERT_EQ(reply.kind, ReplyKind::success) << reply.body;
  EXPECT_EQ(json::parse(reply.body)["outputPath"], sandbox.file("out/" + c.output_name));
  EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
  EXPECT_TRUE(fs::is_symlink(sandbox.file("out/" + link_name)));
  EXPECT_EQ(sandbox.tree(),
            (std::set<std::string>{"cat.png", "out", "out/" + link_name, "out/" + c.output_name}));
}

INSTANTIATE_TEST_SUITE_P(Table, DanglingLink,
                         ::testing::Values(LinkCase{"raster_output_name", "png", 0,
                                                    "cat-pictaro.png", "cat-pictaro-1.png"},
                                           LinkCase{"svg_output_name", "svg", 0, "cat-pictaro.svg",
                                                    "cat-pictaro-1.svg"},
                                           LinkCase{"scaled_svg_output_name", "svg", 48,
                                                    "cat-pictaro.svg", "cat-pictaro-1.svg"}),
                         [](const auto& info) { return info.param.name; });

// Another program keeps claiming the names conversions are about to take, while several
// conversions of one source run into the same folder. Whatever the interleaving, each of its
// files keeps its content, and each conversion ends under a name of its own.
class RacingWriter : public ::testing::TestWithParam<std::string> {};

TEST_P(RacingWriter, NeverLosesAFileToAConversion) {
  const std::string format = GetParam();
  const std::string extension = std::string(
      convert::output_extension(*convert::parse_choice(convert::FORMAT_SETTING, format)));
  Sandbox sandbox;
  const std::string input = write_png(sandbox, "cat.png", checkerboard(64, 8));
  const std::string out = sandbox.folder("out");
  constexpr int CONVERSIONS = 6;
  constexpr int CLAIMED_NAMES = 40;

  std::atomic<bool> done = false;
  std::map<std::string, std::string> claimed;  // file name -> content, written only by the racer
  std::thread racer([&] {
    for (int round = 0; !done && round < 200; ++round) {
      for (int n = 0; n < CLAIMED_NAMES && !done; ++n) {
        const std::string name =
            "cat-pictaro" + (n == 0 ? "" : "-" + std::to_string(n)) + "." + extension;
        const int fd = ::open((out + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) continue;  // a conversion or an earlier round has it
        const std::string content = "claimed by another program as " + name;
        EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
        claimed[name] = content;
        std::this_thread::yield();
      }
    }
  });

  commands::CommandDispatcher dispatcher(2);
  std::vector<std::promise<commands::Reply>> replies(CONVERSIONS);
  std::vector<std::future<commands::Reply>> pending;
  for (auto& promise : replies) {
    pending.push_back(promise.get_future());
    json args = convert_args(input, out, format);
    args["options"]["colorMode"] = "binary";
    dispatcher.dispatch("convert_image", args,
                        [&promise](commands::Reply reply) { promise.set_value(std::move(reply)); });
  }
  std::set<std::string> converted;
  for (auto& future : pending) {
    const commands::Reply reply = future.get();
    ASSERT_EQ(reply.kind, ReplyKind::success) << reply.body;
    converted.insert(
        fs::path(json::parse(reply.body)["outputPath"].get<std::string>()).filename().string());
  }
  done = true;
  racer.join();

  EXPECT_EQ(converted.size(), std::size_t{CONVERSIONS});
  EXPECT_FALSE(claimed.empty());  // it started first, so at least the plain name was its own
  for (const auto& [name, content] : claimed) {
    EXPECT_EQ(sandbox.read("out/" + name), content) << name;
    EXPECT_FALSE(converted.contains(name)) << name;
  }
  // Nothing else in the folder: no temporary file, no half-written output.
  std::set<std::string> expected = converted;
  for (const auto& entry : claimed) expected.insert(entry.first);
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(out))
    present.insert(entry.path().filename().string());
  EXPECT_EQ(present, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, RacingWriter, ::testing::Values("png", "svg"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pictaro::hardening
