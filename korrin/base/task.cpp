/*
 * Implements the sentinel errors, the change counter of Notifier, the cancellation tree of Context
 * and WaitGroup. A child context registers a callback on its parent that cancels the child through
 * a weak pointer, so a parent's cancel spreads down without keeping children alive. Deadlines are
 * never pushed to children; Err compares them with the clock on each call.
 */
#include "korrin/base/task.h"

#include <algorithm>

namespace korrin {

// Each sentinel is built once in a function-local static, so every caller shares one identity and
// `Is` matches it by address.
const Error& Canceled() {
  static const Error e = Error::Sentinel("context canceled");
  return e;
}
const Error& DeadlineExceeded() {
  static const Error e = Error::Sentinel("context deadline exceeded");
  return e;
}
const Error& QueueClosed() {
  static const Error e = Error::Sentinel("queue closed");
  return e;
}

std::uint64_t Notifier::Epoch() const {
  std::lock_guard lock(mu_);
  return epoch_;
}

void Notifier::Notify() {
  std::lock_guard lock(mu_);
  ++epoch_;
  cv_.notify_all();
}

void Notifier::WaitChange(std::uint64_t seen, std::optional<Clock::time_point> until) const {
  std::unique_lock lock(mu_);
  auto changed = [&] { return epoch_ != seen; };
  if (until) {
    cv_.wait_until(lock, *until, changed);
  } else {
    cv_.wait(lock, changed);
  }
}

Context::Context(Context::Ptr parent, std::optional<Clock::time_point> deadline)
    : parent_(std::move(parent)), deadline_(deadline) {}

Context::Ptr Context::Background() {
  static const Ptr root = std::make_shared<Context>(nullptr, std::nullopt);
  return root;
}

Context::Ptr Context::WithCancel(const Ptr& parent) { return WithDeadline(parent, Clock::time_point::max()); }

Context::Ptr Context::WithDeadline(const Ptr& parent, Clock::time_point deadline) {
  std::optional<Clock::time_point> d;
  // max() stands for no own deadline; with an own 5 s and a parent's 3 s the child keeps 3 s.
  if (deadline != Clock::time_point::max()) d = deadline;
  if (auto pd = parent->Deadline()) d = d ? std::min(*d, *pd) : *pd;
  auto child = std::make_shared<Context>(parent, d);
  std::weak_ptr<Context> weak = child;
  // The Watch stored in parentWatch_ unregisters this callback from the parent when the child is
  // destroyed.
  auto watch = std::make_shared<Watch>(parent->OnCancel([weak] {
    if (auto c = weak.lock()) c->cancelWith(Canceled());
  }));
  std::lock_guard lock(child->mu_);
  child->parentWatch_ = std::move(watch);
  return child;
}

Context::Ptr Context::WithTimeout(const Ptr& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

void Context::Cancel() { cancelWith(Canceled()); }

void Context::cancelWith(const Error& err) {
  std::vector<std::pair<std::uint64_t, std::function<void()>>> fire;
  {
    std::lock_guard lock(mu_);
    // Only the first error sticks; later cancels return here.
    if (err_) return;
    err_ = err;
    fire.swap(watches_);
  }
  // The callbacks run after the lock is released, so one that calls back into this context cannot
  // deadlock.
  for (auto& [id, fn] : fire) fn();
}

std::optional<Error> Context::Err() const {
  {
    std::lock_guard lock(mu_);
    if (err_) return err_;
  }
  if (deadline_ && Clock::now() >= *deadline_) return DeadlineExceeded();
  return std::nullopt;
}

Context::Watch Context::OnCancel(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (err_) {
    // Unlocked before fn runs, because fn may lock this context or a queue.
    lock.unlock();
    fn();
    return {};
  }
  const std::uint64_t id = nextWatch_++;
  watches_.emplace_back(id, std::move(fn));
  return Watch(weak_from_this(), id);
}

void Context::Watch::reset() {
  // Id 0 marks an empty or moved-from handle; real ids start at 1.
  if (id_ == 0) return;
  if (auto c = ctx_.lock()) {
    std::lock_guard lock(c->mu_);
    std::erase_if(c->watches_, [&](const auto& w) { return w.first == id_; });
  }
  id_ = 0;
}

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
}

void WaitGroup::Done() {
  std::lock_guard lock(mu_);
  if (--count_ <= 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ <= 0; });
}

}  // namespace korrin
