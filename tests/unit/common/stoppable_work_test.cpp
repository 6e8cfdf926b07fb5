#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "common/job_control.h"
#include "common/stoppable_work.h"

namespace pictaro {
namespace {

// Long enough never to be reached on a sound build: the work waits for the test's signal, and
// this only keeps a broken build from hanging the test run.
constexpr auto NEVER = std::chrono::seconds(60);

TEST(StoppableWork, HandsBackTheWorksResultOrItsFailure) {
  JobControl control;
  const Result<int> value =
      run_stoppable<int>([](const JobControl&) -> Result<int> { return 7; }, &control);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 7);
  const Result<int> failed = run_stoppable<int>(
      [](const JobControl&) -> Result<int> { return fail("Cannot read input: gone"); }, &control);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Cannot read input: gone");
  // Without a control the work runs all the same.
  const Result<int> alone = run_stoppable<int>(
      [](const JobControl& stop) -> Result<int> { return stop.cancelled() ? 0 : 3; }, nullptr);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(*alone, 3);
}

// The job ends while the work is still blocked, and the work then finds its own stop request
// set, so that it can give up instead of running to its end; until it has, it is waited for.
TEST(StoppableWork, AStopEndsTheJobWhileTheWorkIsStillRunning) {
  JobControl control;
  auto release = std::make_shared<std::promise<void>>();
  auto saw_stop = std::make_shared<std::promise<bool>>();
  std::future<bool> saw_stop_result = saw_stop->get_future();
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> has_started = started->get_future();
  std::future<Result<int>> job = std::async(std::launch::async, [&] {
    return run_stoppable<int>(
        [release, saw_stop, started](const JobControl& stop) -> Result<int> {
          started->set_value();
          release->get_future().wait_for(NEVER);
          saw_stop->set_value(stop.cancelled());
          return 1;
        },
        &control);
  });
  ASSERT_EQ(has_started.wait_for(NEVER), std::future_status::ready);
  control.cancel();
  // The work is still waiting for its release here: the job must end without it.
  ASSERT_EQ(job.wait_for(NEVER), std::future_status::ready);
  const Result<int> ended = job.get();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), "Stopped.");
  // Abandoned, it still counts as running work, which a program waits for before it exits.
  EXPECT_FALSE(wait_for_stoppable_work(std::chrono::milliseconds(0)));
  release->set_value();
  ASSERT_EQ(saw_stop_result.wait_for(NEVER), std::future_status::ready);
  EXPECT_TRUE(saw_stop_result.get());
  EXPECT_TRUE(wait_for_stoppable_work(NEVER));
}

}  // namespace
}  // namespace pictaro
