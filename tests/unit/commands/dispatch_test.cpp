/*
 * End-to-end tests of CommandDispatcher across inspect_image, convert_image, cancel_job,
 * job_progress and render_preview. call_command gives a reply directly; dispatch takes a callback,
 * which these tests route into promises. A fixture writes real PNG files into a scratch folder so
 * jobs read actual files. A table of refusals covers unknown names, argument errors and job
 * failures, each with its ReplyKind, FailureKind and message prefix. The remaining tests check two
 * jobs in flight together and the thread a reply arrives on. The last test stops a running
 * conversion once job_progress reports the clustering stage. Each dispatcher is declared after the
 * promises its callbacks fill, so it is destroyed first.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "imaging/codecs.h"
#include "scratch_folder.h"

namespace pictaro::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Fixture that owns a scratch folder for the duration of each test and writes PNG inputs into it.
class Dispatch : public ::testing::Test {
 protected:
  // Encodes an RGB 8-bit picture of the given size and returns the path of the written file.
  std::string write_png(const std::string& name, std::uint32_t width, std::uint32_t height) {
    imaging::Image image(width, height, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
    auto samples = image.samples<std::uint8_t>();
    // i * 13 truncated to a byte makes neighbouring samples differ, so the picture is not one flat
    // colour.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 13);
    imaging::MemorySink sink;
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value; the
    // file is still written after a failed encode.
    EXPECT_TRUE(imaging::encode_png(image, sink));
    const auto path = (folder_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned and read by a job.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.data.data()),
               static_cast<std::streamsize>(sink.data.size()));
    return path;
  }

  // Declared before folder_ because members are initialised in declaration order, and folder_
  // reads scratch_.path().
  const test_support::ScratchFolder scratch_{"pictaro_dispatch"};
  const std::filesystem::path folder_{scratch_.path()};
};

// A successful inspection replies with the picture's size, the file size and a PNG preview.
TEST_F(Dispatch, InspectionRepliesWithTheRecord) {
  CommandDispatcher dispatcher(2);
  const std::string path = write_png("a.png", 30, 20);
  // call_command returns the reply directly, so the test needs no callback.
  const Reply reply = call_command(dispatcher, "inspect_image", json{{"path", path}});
  ASSERT_EQ(reply.kind, ReplyKind::success) << reply.body;
  EXPECT_EQ(reply.failure, FailureKind::none);
  // For a 30 by 20 file, the body must begin with those two numbers, then the exact byte size of
  // the file, then the start of a PNG data URL. The base64 payload is not compared.
  const std::string start = R"({"width":30,"height":20,"sizeBytes":)" +
                            std::to_string(std::filesystem::file_size(path)) +
                            R"(,"previewDataUrl":"data:image/png;base64,)";
  EXPECT_EQ(reply.body.rfind(start, 0), 0u) << reply.body.substr(0, 120);
  // The last character is checked so that the body is a closed object, not a cut-off string.
  EXPECT_EQ(reply.body.back(), '}');
}

// One call that must be answered without success: the expected reply kind, failure kind and body
// prefix.
struct RefusalCase {
  const char* name;
  std::string command;
  std::string args;
  ReplyKind kind;
  FailureKind failure;
  std::string body;
};

class DispatchRefusals : public Dispatch, public ::testing::WithParamInterface<RefusalCase> {};

// Every case uses a fresh dispatcher, so no job state carries over between cases.
TEST_P(DispatchRefusals, ReplyWithoutRunningAJob) {
  const RefusalCase& c = GetParam();
  CommandDispatcher dispatcher(1);
  const Reply reply = call_command(dispatcher, c.command, json::parse(c.args));
  EXPECT_EQ(reply.kind, c.kind);
  EXPECT_EQ(reply.failure, c.failure) << reply.body;
  // Only a prefix is compared, because some messages continue with detail the case does not pin
  // down.
  EXPECT_EQ(reply.body.rfind(c.body, 0), 0u) << reply.body;
}

// The trailing NUL needs the two-argument string constructor with length 14 to keep the NUL byte;
// its expected prefix stops before the closing backtick. JPEG quality 0 passes argument decoding
// but fails inside the job. It is reported as job_failed before the missing input file is, so
// option validation runs first. A maxSide of 4097 is refused during decoding.
INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchRefusals,
    ::testing::Values(
        RefusalCase{"unknown_name", "inspect", R"({"path":"a.png"})", ReplyKind::unknown_command,
                    FailureKind::unknown_command, "unknown command `inspect`"},
        RefusalCase{"names_are_case_sensitive", "Inspect_Image", R"({"path":"a.png"})",
                    ReplyKind::unknown_command, FailureKind::unknown_command,
                    "unknown command `Inspect_Image`"},
        // Names are compared byte for byte: nothing trailing, not even a NUL, and never empty.
        RefusalCase{"trailing_space", "inspect_image ", R"({"path":"a.png"})",
                    ReplyKind::unknown_command, FailureKind::unknown_command,
                    "unknown command `inspect_image `"},
        RefusalCase{"trailing_nul", std::string("inspect_image\0", 14), R"({"path":"a.png"})",
                    ReplyKind::unknown_command, FailureKind::unknown_command,
                    "unknown command `inspect_image"},
        RefusalCase{"empty_name", "", R"({"path":"a.png"})", ReplyKind::unknown_command,
                    FailureKind::unknown_command, "unknown command ``"},
        RefusalCase{"missing_path", "inspect_image", R"({})", ReplyKind::failure,
                    FailureKind::invalid_arguments,
                    "invalid args `path` for command `inspect_image`: command inspect_image "
                    "missing required key path"},
        RefusalCase{
            "bad_options", "convert_image",
            R"({"inputPath":"a.png","outputDir":".","options":["svg","poster","color",4.0,6,0,90]})",
            ReplyKind::failure, FailureKind::invalid_arguments,
            "invalid args `options` for command `convert_image`: "},
        RefusalCase{"job_message_is_passed_on", "inspect_image", R"({"path":"/nonexistent/x.png"})",
                    ReplyKind::failure, FailureKind::job_failed,
                    "Input file doesn't exist or isn't a regular file."},
        RefusalCase{
            "convert_job_message", "convert_image",
            R"({"inputPath":"/nonexistent/x.png","outputDir":".","options":["svg","poster","color",4,6,0,0]})",
            ReplyKind::failure, FailureKind::job_failed, "JPEG quality must be from 1 to 100."},
        // Stopping or watching a job nobody started is an answer, not a failure.
        RefusalCase{"cancel_unknown_job", "cancel_job", R"({"jobId":"nobody"})", ReplyKind::success,
                    FailureKind::none, R"({"cancelled":false})"},
        RefusalCase{"progress_of_unknown_job", "job_progress", R"({"jobId":"nobody"})",
                    ReplyKind::success, FailureKind::none, R"({"stage":"unknown","percent":null})"},
        RefusalCase{"cancel_without_id", "cancel_job", R"({})", ReplyKind::failure,
                    FailureKind::invalid_arguments,
                    "invalid args `jobId` for command `cancel_job`: command cancel_job missing "
                    "required key jobId"},
        RefusalCase{"preview_side_out_of_range", "render_preview",
                    R"({"path":"a.svg","maxSide":4097})", ReplyKind::failure,
                    FailureKind::invalid_arguments,
                    "invalid args `maxSide` for command `render_preview`: "},
        RefusalCase{"preview_region_without_height", "render_preview",
                    R"({"path":"a.svg","maxSide":100,"region":{"x":0,"y":0,"width":5}})",
                    ReplyKind::failure, FailureKind::invalid_arguments,
                    "invalid args `region` for command `render_preview`: missing field `height`"},
        RefusalCase{"preview_of_missing_file", "render_preview",
                    R"({"path":"/nonexistent/x.png","maxSide":100})", ReplyKind::failure,
                    FailureKind::job_failed, "Input file doesn't exist or isn't a regular file."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Several calls in flight at once: each gets its own reply, whatever the order of completion.
TEST_F(Dispatch, TwoInspectionsInFlightBothComplete) {
  // The large file is dispatched first, so if replies were crossed, the wrong width would show in
  // the body checks.
  const std::string big = write_png("big.png", 1200, 900);
  const std::string small = write_png("small.png", 7, 5);
  std::promise<Reply> first, second;
  auto first_reply = first.get_future();
  auto second_reply = second.get_future();
  // After the promises, so that its threads are joined before the promises go away.
  CommandDispatcher dispatcher(2);
  // Each callback fills only its own promise, so the pairing of request and reply comes from the
  // callback and not from arrival order.
  dispatcher.dispatch("inspect_image", json{{"path", big}},
                      [&](Reply r) { first.set_value(std::move(r)); });
  dispatcher.dispatch("inspect_image", json{{"path", small}},
                      [&](Reply r) { second.set_value(std::move(r)); });
  // Each wait is bounded at 60 seconds, so a lost reply fails the test instead of hanging it.
  ASSERT_EQ(first_reply.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(second_reply.wait_for(60s), std::future_status::ready);
  const Reply a = first_reply.get();
  const Reply b = second_reply.get();
  ASSERT_EQ(a.kind, ReplyKind::success) << a.body;
  ASSERT_EQ(b.kind, ReplyKind::success) << b.body;
  EXPECT_EQ(a.body.rfind(R"({"width":1200,"height":900,)", 0), 0u);
  EXPECT_EQ(b.body.rfind(R"({"width":7,"height":5,)", 0), 0u);
}

// The caller's thread is never the one that runs the job or sends the reply.
TEST_F(Dispatch, RepliesArriveOffTheCallingThread) {
  // Receives the id of the thread that ran the callback.
  std::promise<std::thread::id> replied_on;
  auto id = replied_on.get_future();
  CommandDispatcher dispatcher(1);  // joined before the promise goes away
  dispatcher.dispatch("inspect_image", json{{"path", write_png("c.png", 4, 4)}},
                      [&](Reply) { replied_on.set_value(std::this_thread::get_id()); });
  ASSERT_EQ(id.wait_for(60s), std::future_status::ready);
  // The reply is expected on a thread other than the test thread, even though the calling thread
  // is waiting.
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pictaro::commands

namespace pictaro::commands {
namespace {

// A noisy picture large enough that its colour trace takes a while at full resolution.
std::string write_noise(const std::filesystem::path& folder, std::uint32_t side) {
  // Square RGB 8-bit picture whose samples come from a fixed-seed generator, so every run writes
  // the same file.
  imaging::Image image(side, side, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
  std::uint32_t state = 12345;
  for (auto& sample : image.samples<std::uint8_t>()) {
    // Linear congruential step. Unsigned overflow wraps it modulo 2^32, and the top byte is used
    // as the sample because the low bits of such a generator repeat quickly.
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::uint8_t>(state >> 24);
  }
  imaging::MemorySink sink;
  EXPECT_TRUE(imaging::encode_png(image, sink));
  const auto path = (folder / "noise.png").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.data.data()),
             static_cast<std::streamsize>(sink.data.size()));
  return path;
}

// Asks for a job's progress and returns the reply body parsed as JSON. A body that is not JSON
// makes json::parse throw.
json progress_of(CommandDispatcher& dispatcher, const std::string& job_id) {
  const Reply reply = call_command(dispatcher, "job_progress", json{{"jobId", job_id}});
  EXPECT_EQ(reply.kind, ReplyKind::success);
  return json::parse(reply.body);
}

// The page's Stop: the conversion is watched until it is clustering, then stopped from this
// thread. It ends "Stopped." as a cancelled failure and the output folder stays empty.
TEST_F(Dispatch, CancelJobStopsARunningConversion) {
  // 1200 by 1200 noise with full trace resolution and speckle 0, so the clustering stage lasts
  // long enough to be caught by polling.
  const std::string input = write_noise(folder_, 1200);
  const auto out = folder_ / "out";
  std::filesystem::create_directories(out);
  CommandDispatcher dispatcher(2);
  std::promise<Reply> finished;
  // The jobId "job-1" is what job_progress and cancel_job use to find this conversion.
  dispatcher.dispatch("convert_image",
                      json{{"inputPath", input},
                           {"outputDir", out.string()},
                           {"jobId", "job-1"},
                           {"options",
                            {{"format", "svg"},
                             {"preset", "photo"},
                             {"colorMode", "color"},
                             {"speckle", 0},
                             {"colorPrecision", 8},
                             {"maxDimension", 0},
                             {"jpegQuality", 90},
                             {"traceResolution", "full"}}}},
                      [&finished](Reply reply) { finished.set_value(std::move(reply)); });
  json progress;
  // Polls every millisecond. The loop also ends on "done" so that a job which finishes too fast
  // ends the wait instead of looping forever.
  do {
    progress = progress_of(dispatcher, "job-1");
    std::this_thread::sleep_for(1ms);
  } while (progress["stage"] != "clustering" && progress["stage"] != "done");
  // If the stage is "done", the job finished before it could be stopped, and the rest of the test
  // would prove nothing.
  ASSERT_EQ(progress["stage"], "clustering") << "the job ended before it could be stopped";
  // While a job is running, percent is either null or a number from 0 to 100.
  EXPECT_TRUE(progress["percent"].is_null() ||
              (progress["percent"] >= 0 && progress["percent"] <= 100));

  // Cancelling a running job answers true at once; the job's own reply follows later through the
  // callback.
  const Reply cancelled = call_command(dispatcher, "cancel_job", json{{"jobId", "job-1"}});
  EXPECT_EQ(cancelled.body, R"({"cancelled":true})");
  // Blocks until the dispatched job calls back with its final reply.
  const Reply reply = finished.get_future().get();
  EXPECT_EQ(reply.kind, ReplyKind::failure);
  EXPECT_EQ(reply.failure, FailureKind::cancelled);
  EXPECT_EQ(reply.body, "Stopped.");
  // The stopped conversion leaves no output file behind.
  EXPECT_TRUE(std::filesystem::is_empty(out));
  // Afterwards the job reads as over, and stopping it again is a no-op.
  EXPECT_EQ(progress_of(dispatcher, "job-1")["stage"], "done");
  EXPECT_EQ(call_command(dispatcher, "cancel_job", json{{"jobId", "job-1"}}).body,
            R"({"cancelled":false})");
}

}  // namespace
}  // namespace pictaro::commands
