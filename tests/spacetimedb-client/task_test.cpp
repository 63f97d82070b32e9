/*
 * Exercises the task primitives through the shared Context type that every blocking call takes.
 * Cancelling a context reaches all of its descendants, and a deadline ends a wait. The bounded
 * queue waits under a context and still drains after Close. The wait group is joined by several
 * threads. The log formatter keeps each record on one line with its fields in key=value form.
 */
#include "spacetimedb-client/task/task.h"

#include <gtest/gtest.h>

#include <thread>

#include "spacetimedb-client/log/log.h"

namespace task = spacetimedb::task;
namespace slog = spacetimedb::log;
using namespace std::chrono_literals;

TEST(TaskContext, CancellationReachesChildrenAndDeadlinesEndWaits) {
  auto parent = task::Context::WithCancel(task::Context::Background());
  auto child = task::Context::WithCancel(parent);
  // The one-hour timeout cannot fire during the test, so any Done seen below comes from the
  // ancestor two levels up.
  auto timed = task::Context::WithTimeout(child, 1h);
  EXPECT_FALSE(timed->Done());
  bool told = false;
  // `told` is checked right after Cancel with no wait, so the callback must have run by the time
  // parent->Cancel() returns.
  auto watch = timed->OnCancel([&] { told = true; });
  parent->Cancel();
  EXPECT_TRUE(told);
  ASSERT_TRUE(timed->Err().has_value());
  EXPECT_EQ(timed->Err()->Text(), "context canceled");
  // Is compares against the value from Canceled(), so a caller can test the kind of error without
  // matching its text.
  EXPECT_TRUE(timed->Err()->Is(task::Canceled()));
  // Cancelling a derived context must leave the shared background root untouched.
  EXPECT_FALSE(task::Context::Background()->Done());

  auto expired = task::Context::WithTimeout(task::Context::Background(), 1ms);
  // Capacity 1 and empty: Pop has nothing to take, so only the context's deadline can end it.
  task::Queue<int> q(1);
  auto r = q.Pop(expired);  // nothing ever arrives: the deadline ends the wait
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "context deadline exceeded");
}

TEST(TaskQueue, BoundedFifoWithCancellableWaitsAndClose) {
  auto notifier = std::make_shared<task::Notifier>();
  task::Queue<int> q(2, notifier);
  auto bg = task::Context::Background();
  // The epoch is read before any push, so the check below proves that pushing changed it.
  const auto epoch = notifier->Epoch();
  ASSERT_TRUE(q.Push(bg, 1).has_value());
  ASSERT_TRUE(q.TryPush(2));
  // Two items fill capacity 2, so TryPush returns false instead of waiting.
  EXPECT_FALSE(q.TryPush(3));  // full
  EXPECT_NE(notifier->Epoch(), epoch);

  // A full queue makes Push wait until its context is cancelled from elsewhere.
  auto ctx = task::Context::WithCancel(bg);
  std::jthread canceller([&] {
    std::this_thread::sleep_for(5ms);
    ctx->Cancel();
  });
  // Push waits on the full queue for about 5 ms until the other thread cancels ctx. Item 3 is
  // never added, as the Pops below show.
  auto blocked = q.Push(ctx, 3);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().Text(), "context canceled");

  EXPECT_EQ(*q.Pop(bg), 1);
  q.Close();
  // After Close, Push refuses at once, even though the Pop above freed a slot.
  auto refused = q.Push(bg, 4);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "queue closed");
  EXPECT_EQ(*q.Pop(bg), 2);  // what was queued still comes out
  // Pop reports the close only once the queue is both closed and empty.
  EXPECT_EQ(q.Pop(bg).error().Text(), "queue closed");
}

TEST(TaskWaitGroup, WaitsForEveryJob) {
  task::WaitGroup wg;
  std::atomic<int> done{0};
  std::vector<std::jthread> jobs;
  for (int i = 0; i < 4; ++i) {
    // Add runs before each thread starts, so Wait cannot see a zero count while a job is still
    // pending.
    wg.Add();
    jobs.emplace_back([&] {
      ++done;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), 4);
}

TEST(StructuredLog, EscapesPeerTextAndKeepsOneLinePerRecord) {
  // Fields follow level and msg in the order given. A message with spaces is quoted, while a plain
  // word or an integer is not.
  EXPECT_EQ(slog::Format(slog::Level::Warn, "ws.Recv: large server message",
                         {{"bytes", std::int64_t{8388609}}, {"limitBytes", 34603008}}),
            "level=WARN msg=\"ws.Recv: large server message\" bytes=8388609 limitBytes=34603008");
  // Control bytes inside a value are written as escapes within quotes, so one value cannot start a
  // new record line. An empty optional error prints as <nil>.
  EXPECT_EQ(slog::Format(slog::Level::Error, "x",
                         {{"err", "bad\nline=1 \x1b[31m"}, {"ctxErr", std::optional<korrin::Error>()}}),
            "level=ERROR msg=x err=\"bad\\nline=1 \\x1b[31m\" ctxErr=<nil>");
  std::vector<std::string> lines;
  slog::Logger logger([&](std::string_view l) { lines.emplace_back(l); });
  // The Logger puts a time field first and escapes the newline in the message, giving exactly one
  // line.
  logger.Error("a\nb");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  EXPECT_TRUE(lines[0].starts_with("time=")) << lines[0];
}
