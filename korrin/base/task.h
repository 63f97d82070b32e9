// korrin/base/task.h: cancellation, deadlines, queues and wait groups for background jobs.
//
// A `Context` ends when it is cancelled, when its deadline passes or when its parent ends; its
// error is then "context canceled" or "context deadline exceeded". `Queue<T>` is a bounded
// first-in-first-out queue whose waits end with the context; a closed queue refuses new items at
// once. A `Notifier` lets one thread wait for whichever of several queues and contexts changes
// first. `WaitGroup` waits for a set of jobs. Nothing here starts a thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "korrin/base/base.h"

namespace korrin {

// The clock of deadlines and timeouts.
using Clock = std::chrono::steady_clock;

// The error of a cancelled context: "context canceled".
const Error& Canceled();
// The error of a context whose deadline passed: "context deadline exceeded".
const Error& DeadlineExceeded();
// The error of a push into a closed queue: "queue closed".
const Error& QueueClosed();

// Wakes a waiting thread whenever anything it watches changes; counts changes so none is lost
// between a check and the wait.
class Notifier {
 public:
  // The current change count; pass it to `WaitChange`.
  std::uint64_t Epoch() const;
  // Records a change and wakes the waiters.
  void Notify();
  // Waits until the count differs from `seen` or `until` passes.
  void WaitChange(std::uint64_t seen, std::optional<Clock::time_point> until) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::uint64_t epoch_ = 0;
};

// A cancellable scope with an optional deadline, shared by the jobs it bounds.
class Context : public std::enable_shared_from_this<Context> {
 public:
  using Ptr = std::shared_ptr<Context>;

  // The root context: never ends.
  static Ptr Background();
  // A child that ends when `cancel` is called or the parent ends.
  static Ptr WithCancel(const Ptr& parent);
  // A child that also ends at `deadline` (the earlier of its own and the parent's).
  static Ptr WithDeadline(const Ptr& parent, Clock::time_point deadline);
  // A child that also ends after `timeout`.
  static Ptr WithTimeout(const Ptr& parent, Clock::duration timeout);

  // Ends this context and its children with "context canceled"; later calls do nothing.
  void Cancel();
  // True once ended (also by the deadline, which is checked on every call).
  bool Done() const { return Err().has_value(); }
  // Why it ended, or nothing while it runs.
  std::optional<Error> Err() const;
  // The deadline, if any.
  std::optional<Clock::time_point> Deadline() const { return deadline_; }

  // Calls `fn` once when the context is cancelled (at once if it already is). Deadlines do not
  // call it: waiters wake at the deadline by themselves. The returned handle unregisters on drop.
  class Watch;
  [[nodiscard]] Watch OnCancel(std::function<void()> fn);

  Context(Context::Ptr parent, std::optional<Clock::time_point> deadline);

 private:
  void cancelWith(const Error& err);

  Ptr parent_;
  std::optional<Clock::time_point> deadline_;
  mutable std::mutex mu_;
  std::optional<Error> err_;
  std::uint64_t nextWatch_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> watches_;
  std::shared_ptr<void> parentWatch_;  // keeps the parent's registration alive
};

// Unregisters a cancel callback when dropped.
class Context::Watch {
 public:
  Watch() = default;
  Watch(std::weak_ptr<Context> ctx, std::uint64_t id) : ctx_(std::move(ctx)), id_(id) {}
  Watch(Watch&& o) noexcept : ctx_(std::move(o.ctx_)), id_(std::exchange(o.id_, 0)) {}
  Watch& operator=(Watch&& o) noexcept {
    reset();
    ctx_ = std::move(o.ctx_);
    id_ = std::exchange(o.id_, 0);
    return *this;
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { reset(); }
  void reset();

 private:
  std::weak_ptr<Context> ctx_;
  std::uint64_t id_ = 0;
};

// A bounded first-in-first-out queue. Waits end with the given context; after `Close` pushes fail
// at once with "queue closed" while what was queued can still be popped.
template <typename T>
class Queue {
 public:
  // A queue of `capacity` items (at least 1); `notify` (optional) is told of every push and close.
  explicit Queue(std::size_t capacity, std::shared_ptr<Notifier> notify = nullptr)
      : capacity_(capacity == 0 ? 1 : capacity), notify_(std::move(notify)) {}

  // Waits for room, then appends. Fails with the context's error or "queue closed".
  Status Push(const Context::Ptr& ctx, T item) {
    // Registered before taking the lock: an already cancelled context calls back at once.
    auto watch = ctx->OnCancel([this] {
      std::lock_guard l(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    for (;;) {
      if (closed_) return Fail(QueueClosed());
      if (items_.size() < capacity_) break;
      if (auto err = ctx->Err()) return Fail(*err);
      waitUntil(lock, ctx->Deadline());
    }
    items_.push_back(std::move(item));
    cv_.notify_all();
    lock.unlock();
    if (notify_) notify_->Notify();
    return {};
  }
  // Appends without waiting; false when full or closed.
  bool TryPush(T item) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
      cv_.notify_all();
    }
    if (notify_) notify_->Notify();
    return true;
  }
  // Waits for an item. Fails with the context's error, or "queue closed" once closed and empty.
  Result<T> Pop(const Context::Ptr& ctx) {
    // Registered before taking the lock: an already cancelled context calls back at once.
    auto watch = ctx->OnCancel([this] {
      std::lock_guard l(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    for (;;) {
      if (!items_.empty()) break;
      if (closed_) return Fail(QueueClosed());
      if (auto err = ctx->Err()) return Fail(*err);
      waitUntil(lock, ctx->Deadline());
    }
    T item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }
  // Takes the oldest item without waiting, or nothing.
  std::optional<T> TryPop() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }
  // Refuses further pushes and wakes every waiter.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      cv_.notify_all();
    }
    if (notify_) notify_->Notify();
  }
  // Items queued now.
  std::size_t Len() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  void waitUntil(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until) {
    if (until) {
      cv_.wait_until(lock, *until);
    } else {
      cv_.wait(lock);
    }
  }

  const std::size_t capacity_;
  std::shared_ptr<Notifier> notify_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

// A queue for a single answer: a `Queue` made with capacity 1.
template <typename T>
using OneSlot = Queue<T>;

// Waits until every added job has called `Done`.
class WaitGroup {
 public:
  // Counts `n` more jobs.
  void Add(int n = 1);
  // One job finished.
  void Done();
  // Waits until the count is 0.
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace korrin
