/*
 * Keeps one thread's pending work under one brief lock: sent messages with their shared
 * SentMessage records, posted messages, and a single quit request. Any thread queues through Post,
 * Send or PostQuit. The owner drains the queue through Take, which prefers sent over posted over
 * quit, and ends each sent message with Finish. The sender calls Conclude to collect the answer,
 * or to withdraw a message that was not yet taken. Every change to the lists ends in Update, which
 * keeps the two events and the notify descriptor in step with the contents.
 */
#include "comm/platform/queue_core.hpp"

#include <algorithm>
#include <vector>

#include "comm/platform/clock.hpp"

namespace qor::platform {

MessageQueue::MessageQueue() : last_service_(TimeGetTime()) {}

bool MessageQueue::Post(const WindowMessage& message) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  posted_.push_back(message);
  Update();
  return true;
}

bool MessageQueue::Send(const std::shared_ptr<SentMessage>& message) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  sent_.push_back(message);
  Update();
  return true;
}

void MessageQueue::PostQuit(int code) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Only one quit request is held, so a second PostQuit replaces the earlier code.
  quit_ = code;
  Update();
}

MessageQueue::Taken MessageQueue::Take(bool sentOnly, bool keepQuit) {
  std::lock_guard lock(mutex_);
  // Any take counts as service and restarts the hung clock, even one that finds nothing.
  last_service_ = TimeGetTime();
  Taken taken;
  if (!sent_.empty()) {
    taken.kind = Taken::Kind::Sent;
    taken.sent = std::move(sent_.front());
    sent_.pop_front();
    // Running, set under the lock, tells Conclude that the owner has the message and it can no
    // longer be withdrawn.
    taken.sent->state = SentMessage::State::Running;
  } else if (sentOnly) {
    // Nothing was removed, so Update is not needed.
    return taken;
  } else if (!posted_.empty()) {
    taken.kind = Taken::Kind::Posted;
    taken.posted = posted_.front();
    posted_.pop_front();
  } else if (quit_) {
    taken.kind = Taken::Kind::Quit;
    taken.quitCode = *quit_;
    // With keepQuit the request stays, and the next Take returns it again.
    if (!keepQuit) quit_.reset();
  }
  Update();
  return taken;
}

void MessageQueue::Finish(SentMessage& message, bool answered, std::intptr_t result) {
  {
    std::lock_guard lock(mutex_);
    message.state = answered ? SentMessage::State::Answered : SentMessage::State::Failed;
    message.result = result;
  }
  // Set after the lock is let go, so a sender woken here can take the mutex at once in Conclude.
  message.finished.Set();
}

std::optional<std::intptr_t> MessageQueue::Conclude(SentMessage& message) {
  std::lock_guard lock(mutex_);
  switch (message.state) {
    case SentMessage::State::Pending:
      // A Pending message is always still in sent_: Take, FailSentTo and Close change the state
      // whenever they remove one. So find_if finds it here.
      sent_.erase(std::find_if(sent_.begin(), sent_.end(),
                               [&](const auto& queued) { return queued.get() == &message; }));
      message.state = SentMessage::State::Failed;
      Update();
      return std::nullopt;
    case SentMessage::State::Answered:
      return message.result;
    case SentMessage::State::Running:  // answer discarded when it comes
    case SentMessage::State::Failed:
      return std::nullopt;
  }
  return std::nullopt;
}

void MessageQueue::FailSentTo(WindowHandle window) {
  std::vector<std::shared_ptr<SentMessage>> failed;
  {
    std::lock_guard lock(mutex_);
    // Queued functions have call set and belong to no window, so they never match.
    const auto addressed = [&](const auto& m) { return !m->call && m->message.window == window; };
    for (const auto& m : sent_) {
      if (addressed(m)) {
        m->state = SentMessage::State::Failed;
        failed.push_back(m);
      }
    }
    std::erase_if(sent_, addressed);
    Update();
  }
  // The senders are woken only after the lock is released.
  for (const auto& m : failed) m->finished.Set();
}

void MessageQueue::Close() {
  std::deque<std::shared_ptr<SentMessage>> failed;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The swap empties sent_ in one step, so the failed records are finished outside the lock.
    failed.swap(sent_);
    for (const auto& m : failed) m->state = SentMessage::State::Failed;
    posted_.clear();
    quit_.reset();
    Update();
  }
  for (const auto& m : failed) m->finished.Set();
}

bool MessageQueue::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::uint32_t MessageQueue::MsUntilHung() const {
  std::lock_guard lock(mutex_);
  // Waiting or idle: cannot become hung sooner than a full period from now.
  if (waiting_ > 0 || !has_any_) return kHungAfterMs;
  // Unsigned subtraction survives a wrap of the clock. For example, a last service at 4294967000
  // and a current time of 200 give an idle time of 496.
  const std::uint32_t idle = TimeGetTime() - last_service_;
  return idle >= kHungAfterMs ? 0 : kHungAfterMs - idle;
}

void MessageQueue::Update() {
  const bool any = !sent_.empty() || !posted_.empty() || quit_.has_value();
  // The signals change only on a transition, not on every call.
  if (any != has_any_) {
    has_any_ = any;
    if (any) {
      // An idle owner was not neglecting anything: its time starts now.
      last_service_ = TimeGetTime();
      any_waiting_.Set();
    } else {
      any_waiting_.Reset();
    }
    notify_.SetReadable(any);
  }
  const bool sent = !sent_.empty();
  if (sent != has_sent_) {
    has_sent_ = sent;
    if (sent) {
      sent_waiting_.Set();
    } else {
      sent_waiting_.Reset();
    }
  }
}

WaitingForMessages::WaitingForMessages(MessageQueue* queue) : queue_(queue) {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex_);
  ++queue_->waiting_;
  // Starting a wait counts as service.
  queue_->last_service_ = TimeGetTime();
}

WaitingForMessages::~WaitingForMessages() {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex_);
  --queue_->waiting_;
  // Ending a wait restarts the clock, so the wait is not counted as idle time.
  queue_->last_service_ = TimeGetTime();
}

}  // namespace qor::platform
