// A source file that vanishes, or turns into a FIFO, between admission and decoding. The
// program's opens are watched from inside this test program (it defines open and fopen, which
// the linker prefers to the C library's): on the chosen open of the watched file the file is
// changed first, exactly at the moment a racing program could change it.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "commands/dispatch.h"
#include "imaging/codecs.h"
#include "sandbox.h"

namespace {

enum class Swap { none, remove, fifo };

struct Watch {
  std::mutex mutex;
  std::string path;
  int opens = 0;
  int swap_at = 0;  // 1 = the first open of the path
  Swap swap = Swap::none;
};

Watch& watch() {
  static Watch instance;
  return instance;
}

void before_open(const char* path) {
  if (path == nullptr) return;
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  if (w.path.empty() || w.path != path) return;
  if (++w.opens != w.swap_at || w.swap == Swap::none) return;
  ::unlink(path);
  if (w.swap == Swap::fifo) ::mkfifo(path, 0600);
}

template <class F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  static const auto real = next_symbol<FILE* (*)(const char*, const char*)>("fopen");
  before_open(path);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next_symbol<FILE* (*)(const char*, const char*)>("fopen64");
  before_open(path);
  return real(path, mode);
}

// The mode argument is there only when the flags create a file.
#define WATCHED_OPEN(name)                                                       \
  int name(const char* path, int flags, ...) {                                   \
    static const auto real = next_symbol<int (*)(const char*, int, ...)>(#name); \
    mode_t mode = 0;                                                             \
    if (flags & (O_CREAT | O_TMPFILE)) {                                         \
      va_list args;                                                              \
      va_start(args, flags);                                                     \
      mode = static_cast<mode_t>(va_arg(args, int));                             \
      va_end(args);                                                              \
    }                                                                            \
    before_open(path);                                                           \
    return real(path, flags, mode);                                              \
  }

WATCHED_OPEN(open)
WATCHED_OPEN(open64)

#undef WATCHED_OPEN

}  // extern "C"

namespace pictaro::hardening {
namespace {

using nlohmann::json;

struct SwapCase {
  std::string name;
  std::string command;  // inspect_image, or convert_image to svg
  Swap swap;
  int at_open;  // which open of the source file finds it changed
  std::string message;
};

class SwappedSource : public ::testing::TestWithParam<SwapCase> {
 protected:
  void TearDown() override {
    std::lock_guard lock(watch().mutex);
    watch().swap = Swap::none;
  }
};

// An 8 x 8 PNG in the sandbox; its path.
std::string write_small_png(Sandbox& sandbox) {
  imaging::Image picture(8, 8, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
  picture.samples<std::uint8_t>()[0] = 255;
  imaging::MemorySink png;
  EXPECT_TRUE(imaging::encode_png(picture, png).has_value());
  return sandbox.write("cat.png", png.data);
}

// Counts the opens of path from now on and swaps the file at open number swap_at.
void watch_source(const std::string& path, int swap_at, Swap swap) {
  std::lock_guard lock(watch().mutex);
  watch().path = path;
  watch().opens = 0;
  watch().swap_at = swap_at;
  watch().swap = swap;
}

TEST_P(SwappedSource, FailsWithItsMessageWithoutWaitingOrLeavingAFile) {
  const SwapCase& c = GetParam();
  Sandbox sandbox;
  const std::string input = write_small_png(sandbox);
  const std::string out = sandbox.folder("out");
  watch_source(input, c.at_open, c.swap);
  commands::CommandDispatcher dispatcher(1);
  const json args =
      c.command == "inspect_image" ? json{{"path", input}} : convert_args(input, out, "svg");
  const commands::Reply reply = commands::call_command(dispatcher, c.command, args);
  EXPECT_EQ(reply.kind, commands::ReplyKind::failure) << reply.body;
  EXPECT_EQ(reply.body, c.message);
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

// One opening of the source serves the signature, the header and the decode: a file changed
// before it is refused as the admission rules refuse it, whatever the call.
INSTANTIATE_TEST_SUITE_P(
    Table, SwappedSource,
    ::testing::Values(SwapCase{"inspected_vanishes", "inspect_image", Swap::remove, 1,
                               "Input file doesn't exist or isn't a regular file."},
                      SwapCase{"inspected_turns_fifo", "inspect_image", Swap::fifo, 1,
                               "Input file doesn't exist or isn't a regular file."},
                      SwapCase{"converted_vanishes", "convert_image", Swap::remove, 1,
                               "Input file doesn't exist or isn't a regular file."},
                      SwapCase{"converted_turns_fifo", "convert_image", Swap::fifo, 1,
                               "Input file doesn't exist or isn't a regular file."}),
    [](const auto& info) { return info.param.name; });

// The tracer works on the picture the conversion decoded, and the admission's probe and the
// decode share one opening: an SVG conversion opens its source once.
TEST(SourceReads, SvgConversionOpensTheSourceOnce) {
  Sandbox sandbox;
  const std::string input = write_small_png(sandbox);
  const std::string out = sandbox.folder("out");
  watch_source(input, 0, Swap::none);
  commands::CommandDispatcher dispatcher(1);
  const commands::Reply reply =
      commands::call_command(dispatcher, "convert_image", convert_args(input, out, "svg"));
  EXPECT_EQ(reply.kind, commands::ReplyKind::success) << reply.body;
  std::lock_guard lock(watch().mutex);
  EXPECT_EQ(watch().opens, 1);
  watch().path.clear();
}

}  // namespace
}  // namespace pictaro::hardening
