/*
 * Checks the task primitives that jobs share: contexts whose cancellation flows from parent to
 * child and whose deadlines end blocking waits, a bounded queue that tells a shared notifier about
 * each push, and a wait group. A context is made from a parent with WithCancel or WithTimeout, and
 * every wait passes one in. Queue calls take a context and return either a value or an error whose
 * text names the reason, such as a cancellation, an expired deadline or a closed queue.
 */
#include "korrin/base/task.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(TaskContext, CancellationReachesChildrenAndDeadlinesEndWaits) {
  auto parent = korrin::Context::WithCancel(korrin::Context::Background());
  auto child = korrin::Context::WithCancel(parent);
  auto timed = korrin::Context::WithTimeout(child, 1h);
  EXPECT_FALSE(timed->Done());
  bool told = false;
  // The handle is kept in watch until the test ends, so the callback is still registered when the
  // parent is cancelled.
  auto watch = timed->OnCancel([&] { told = true; });
  // Cancelling the grandparent reaches timed through child, and told is checked at once, so the
  // callback has already run before Cancel returns.
  parent->Cancel();
  EXPECT_TRUE(told);
  ASSERT_TRUE(timed->Err().has_value());
  // The reason is cancellation, not the deadline, because the one-hour timeout cannot have passed
  // yet.
  EXPECT_EQ(timed->Err()->Text(), "context canceled");
  EXPECT_TRUE(timed->Err()->Is(korrin::Canceled()));
  EXPECT_FALSE(korrin::Context::Background()->Done());

  auto expired = korrin::Context::WithTimeout(korrin::Context::Background(), 1ms);
  // A queue of capacity 1 that nothing ever pushes to, so only the context can end this Pop.
  korrin::Queue<int> q(1);
  auto r = q.Pop(expired);  // nothing ever arrives: the deadline ends the wait
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "context deadline exceeded");
}

TEST(TaskQueue, BoundedFifoWithCancellableWaitsAndClose) {
  auto notifier = std::make_shared<korrin::Notifier>();
  korrin::Queue<int> q(2, notifier);
  auto bg = korrin::Context::Background();
  // The epoch is taken before any push, so a difference after the pushes shows that the queue told
  // the notifier.
  const auto epoch = notifier->Epoch();
  ASSERT_TRUE(q.Push(bg, 1).has_value());
  ASSERT_TRUE(q.TryPush(2));
  EXPECT_FALSE(q.TryPush(3));  // full
  EXPECT_NE(notifier->Epoch(), epoch);

  // A full queue makes Push wait until its context is cancelled from elsewhere.
  auto ctx = korrin::Context::WithCancel(bg);
  // The jthread joins when the test body ends, so the lambda never outlives ctx or q.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(5ms);
    ctx->Cancel();
  });
  // The queue already holds 1 and 2 at capacity 2, so this Push blocks until the other thread
  // cancels ctx about 5 ms later.
  auto blocked = q.Push(ctx, 3);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().Text(), "context canceled");

  EXPECT_EQ(*q.Pop(bg), 1);
  // Close refuses new pushes but keeps what is queued, so 2 can still be popped, and only an empty
  // closed queue reports the closed error on Pop.
  q.Close();
  auto refused = q.Push(bg, 4);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "queue closed");
  EXPECT_EQ(*q.Pop(bg), 2);  // what was queued still comes out
  EXPECT_EQ(q.Pop(bg).error().Text(), "queue closed");
}

TEST(TaskWaitGroup, WaitsForEveryJob) {
  korrin::WaitGroup wg;
  std::atomic<int> done{0};
  std::vector<std::jthread> jobs;
  for (int i = 0; i < 4; ++i) {
    // Add is called before the job is launched, so Wait cannot see a zero count while a job that
    // has not yet started is still to come.
    wg.Add();
    jobs.emplace_back([&] {
      ++done;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), 4);
}
