#include "commands/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "imaging/codecs.h"

namespace pictaro::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("pictaro_dispatch_" + std::to_string(::getpid()) + "_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write_png(const std::string& name, std::uint32_t width, std::uint32_t height) {
    imaging::Image image(width, height, imaging::ChannelLayout::rgb, imaging::SampleType::u8);
    auto samples = image.samples<std::uint8_t>();
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 13);
    imaging::MemorySink sink;
    EXPECT_TRUE(imaging::encode_png(image, sink));
    const auto path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.data.data()),
               static_cast<std::streamsize>(sink.data.size()));
    return path;
  }

  std::filesystem::path folder_;
};

TEST_F(Dispatch, InspectionRepliesWithTheRecord) {
  CommandDispatcher dispatcher(2);
  const std::string path = write_png("a.png", 30, 20);
  const Reply reply = call_command(dispatcher, "inspect_image", json{{"path", path}});
  ASSERT_EQ(reply.kind, ReplyKind::success) << reply.body;
  EXPECT_EQ(reply.failure, FailureKind::none);
  const std::string start = R"({"width":30,"height":20,"sizeBytes":)" +
                            std::to_string(std::filesystem::file_size(path)) +
                            R"(,"previewDataUrl":"data:image/png;base64,)";
  EXPECT_EQ(reply.body.rfind(start, 0), 0u) << reply.body.substr(0, 120);
  EXPECT_EQ(reply.body.back(), '}');
}

struct RefusalCase {
  const char* name;
  std::string command;
  std::string args;
  ReplyKind kind;
  FailureKind failure;
  std::string body;
};

class DispatchRefusals : public Dispatch, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DispatchRefusals, ReplyWithoutRunningAJob) {
  const RefusalCase& c = GetParam();
  CommandDispatcher dispatcher(1);
  const Reply reply = call_command(dispatcher, c.command, json::parse(c.args));
  EXPECT_EQ(reply.kind, c.kind);
  EXPECT_EQ(reply.failure, c.failure) << reply.body;
  EXPECT_EQ(reply.body.rfind(c.body, 0), 0u) << reply.body;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DispatchRefusals,
    ::testing::Values(
        RefusalCase{"unknown_name", "inspect", R"({"path":"a.png"})", ReplyKind::unknown_command,
                    FailureKind::unknown_command, "unknown command `inspect`"},
        RefusalCase{"names_are_case_sensitive", "Inspect_Image", R"({"path":"a.png"})",
                    ReplyKind::unknown_command, FailureKind::unknown_command,
                    "unknown command `Inspect_Image`"},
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
            ReplyKind::failure, FailureKind::job_failed, "JPEG quality must be from 1 to 100."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(CommandNames, AreComparedExactly) {
  EXPECT_TRUE(is_known_command("inspect_image"));
  EXPECT_TRUE(is_known_command("convert_image"));
  EXPECT_TRUE(is_known_command("list_folder"));
  EXPECT_FALSE(is_known_command("inspect_image "));
  EXPECT_FALSE(is_known_command(std::string_view("inspect_image\0", 14)));
  EXPECT_FALSE(is_known_command(""));
}

// Several calls in flight at once: each gets its own reply, whatever the order of completion.
TEST_F(Dispatch, TwoInspectionsInFlightBothComplete) {
  const std::string big = write_png("big.png", 1200, 900);
  const std::string small = write_png("small.png", 7, 5);
  std::promise<Reply> first, second;
  auto first_reply = first.get_future();
  auto second_reply = second.get_future();
  // After the promises, so that its threads are joined before the promises go away.
  CommandDispatcher dispatcher(2);
  dispatcher.dispatch("inspect_image", json{{"path", big}},
                      [&](Reply r) { first.set_value(std::move(r)); });
  dispatcher.dispatch("inspect_image", json{{"path", small}},
                      [&](Reply r) { second.set_value(std::move(r)); });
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
  std::promise<std::thread::id> replied_on;
  auto id = replied_on.get_future();
  CommandDispatcher dispatcher(1);  // joined before the promise goes away
  dispatcher.dispatch("inspect_image", json{{"path", write_png("c.png", 4, 4)}},
                      [&](Reply) { replied_on.set_value(std::this_thread::get_id()); });
  ASSERT_EQ(id.wait_for(60s), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pictaro::commands
