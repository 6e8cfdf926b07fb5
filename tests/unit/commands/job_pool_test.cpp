#include "commands/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace pictaro::commands {
namespace {

using namespace std::chrono_literals;

// Two tasks that each wait for the other can only both finish when they run at the same time.
TEST(JobPool, RunsTasksConcurrently) {
  std::promise<void> first_started, second_started;
  auto first_seen = first_started.get_future().share();
  auto second_seen = second_started.get_future().share();
  std::promise<bool> first_done, second_done;
  auto first_result = first_done.get_future();
  auto second_result = second_done.get_future();
  // Last, so that its threads are joined before the promises they are still setting go away.
  JobPool pool(2);

  pool.submit([&] {
    first_started.set_value();
    first_done.set_value(second_seen.wait_for(10s) == std::future_status::ready);
  });
  pool.submit([&] {
    second_started.set_value();
    second_done.set_value(first_seen.wait_for(10s) == std::future_status::ready);
  });
  EXPECT_TRUE(first_result.get());
  EXPECT_TRUE(second_result.get());
}

TEST(JobPool, SubmitReturnsBeforeTheTaskRuns) {
  std::promise<void> release;
  auto gate = release.get_future();
  std::atomic<bool> ran{false};
  // Declared last so that it is destroyed first: its threads are joined while the gate the task
  // still waits on is alive.
  JobPool pool(1);
  pool.submit([&] {
    gate.wait();
    ran = true;
  });
  EXPECT_FALSE(ran.load());  // we are still here while the task is blocked
  release.set_value();
}

TEST(JobPool, ThrowingTaskLeavesThePoolWorking) {
  std::promise<int> later;
  JobPool pool(1);  // joined before `later` goes away
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([] { throw 42; });
  pool.submit([&] { later.set_value(7); });
  auto value = later.get_future();
  ASSERT_EQ(value.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(value.get(), 7);
}

TEST(JobPool, DestructionRunsEveryQueuedTask) {
  std::atomic<int> done{0};
  {
    JobPool pool(1);
    for (int i = 0; i < 50; ++i) pool.submit([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 50);
}

// A job enters the gate on a thread of its own; the future says when it got in.
std::future<MemoryGate::Pass> enter_later(MemoryGate& gate, std::uint64_t bytes) {
  return std::async(std::launch::async, [&gate, bytes] { return gate.enter(bytes); });
}

// A job of `bytes` must wait while `held` is kept, and gets in once `held` is given back.
MemoryGate::Pass enters_once_released(MemoryGate& gate, MemoryGate::Pass held,
                                      std::uint64_t bytes) {
  auto waiting = enter_later(gate, bytes);
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  { auto released = std::move(held); }
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
  return waiting.get();
}

TEST(MemoryGate, JobsThatFitRunTogetherAndOneThatDoesNotWaits) {
  MemoryGate gate(100);
  auto first = gate.enter(60);
  auto beside = enter_later(gate, 40);  // 60 + 40 fits exactly
  ASSERT_EQ(beside.wait_for(10s), std::future_status::ready);
  {
    auto kept = beside.get();
    // Let the 60 go: the waiting job now fits beside the 40 still held.
    auto last = enters_once_released(gate, std::move(first), 1);
    // 41 held: 59 more fit, 60 would not.
    auto filling = enter_later(gate, 59);
    ASSERT_EQ(filling.wait_for(10s), std::future_status::ready);
    auto after = enters_once_released(gate, filling.get(), 1);
  }
  // Every pass gave its share back: beside a job of 1, one of 99 gets in at once.
  auto one = gate.enter(1);
  auto rest = enter_later(gate, 99);
  EXPECT_EQ(rest.wait_for(10s), std::future_status::ready);
}

TEST(MemoryGate, AJobLargerThanTheBudgetRunsAloneRatherThanNever) {
  MemoryGate gate(100);
  auto small = gate.enter(10);
  auto pass = enters_once_released(gate, std::move(small), 1000);
  // While it runs nothing else gets in, however small.
  auto done = enters_once_released(gate, std::move(pass), 1);
}

TEST(MachineSize, ProcessorsAndMemoryAreKnown) {
  EXPECT_GE(processor_count(), 1u);
  // Every machine this runs on has more than 256 MiB and less than a petabyte.
  EXPECT_GT(physical_memory_bytes(), std::uint64_t{256} << 20);
  EXPECT_LT(physical_memory_bytes(), std::uint64_t{1} << 50);
}

struct EscapeCase {
  const char* name;
  std::function<Result<int>()> job;
  std::string expected;
};

class GuardedJobs : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(GuardedJobs, AlwaysYieldAValueOrAMessage) {
  const EscapeCase& c = GetParam();
  Result<int> result = run_guarded(c.job);
  if (c.expected.empty()) {
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 5);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, GuardedJobs,
    ::testing::Values(EscapeCase{"value", [] { return Result<int>(5); }, ""},
                      EscapeCase{"message", []() -> Result<int> { return fail("Cannot do it."); },
                                 "Cannot do it."},
                      EscapeCase{
                          "standard_exception",
                          []() -> Result<int> { throw std::length_error("vector too long"); },
                          "The background job failed: vector too long"},
                      EscapeCase{"anything_else", []() -> Result<int> { throw 3; },
                                 "The background job failed unexpectedly."}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pictaro::commands
