/*
 * A thread joins two pseudo-terminal pairs: bytes read from ours_.Peer() are written to
 * theirs_.Peer(), and bytes read from theirs_.Peer() go back to ours_.Peer(). Each direction is a
 * Lane holding what it read but hasn't written. The lane polls its source while it holds nothing
 * and its destination while it holds bytes, so each lane keeps at most one read in flight. A stop
 * pipe, written by the destructor, ends the loop. With a rate, each lane earns a byte budget over
 * time that limits its writes. Bytes from our side are counted and copied into wire_ under
 * wire_lock_ for OurWire.
 */
#include "tests/protocols/kermit/pty_relay.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qor::testing {

namespace {

using Clock = std::chrono::steady_clock;

// One direction: what was read and not yet written, and the pacing budget.
struct Lane {
  // Descriptor this lane reads from.
  int from;
  // Descriptor this lane writes to.
  int to;
  std::string pending;
  // Refills at rate_ bytes per second, capped at kChunk; unused when rate_ is 0.
  double budget = 0;  // bytes that may go out now
  bool closed = false;
};

}  // namespace

PtyRelay::PtyRelay(std::int64_t bytes_per_second) : rate_(bytes_per_second) {
  // The pipe must exist before the thread starts, since Run polls stop_[0] from its first pass;
  // O_NONBLOCK keeps the destructor's write from blocking.
  if (::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  thread_ = std::thread([this] { Run(); });
}

// One byte wakes the poll in Run, which returns; join comes before the pipe is closed so the
// thread never polls a closed descriptor.
PtyRelay::~PtyRelay() {
  const char c = 0;
  static_cast<void>(::write(stop_[1], &c, 1));
  thread_.join();
  ::close(stop_[0]);
  ::close(stop_[1]);
}

// Run still reads both lines after this, but a read with cut_ set is discarded.
void PtyRelay::Cut() { cut_ = true; }

bool PtyRelay::PeerOpened() const {
  // Asks for no events; poll still reports POLLHUP, which this pseudo-terminal shows while no
  // program holds the other side open.
  pollfd p{theirs_.Peer(), 0, 0};
  ::poll(&p, 1, 0);
  return (p.revents & POLLHUP) == 0;
}

std::string PtyRelay::OurWire() const {
  std::lock_guard<std::mutex> lock(wire_lock_);
  return wire_;
}

void PtyRelay::Run() {
  // A UART holds a few bytes; the relay keeps about as many in flight.
  constexpr std::size_t kChunk = 16;
  // Lane 0 carries our side to the peer, lane 1 the peer back to us; only lane 0 counts toward
  // sent_by_us_ and wire_.
  Lane lanes[2] = {{ours_.Peer(), theirs_.Peer(), {}}, {theirs_.Peer(), ours_.Peer(), {}}};
  auto last = Clock::now();
  for (;;) {
    // Slot 0 is always the stop pipe; at most three of the five slots are used.
    pollfd fds[5] = {{stop_[0], POLLIN, 0}};
    int n = 1;
    int index[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      Lane& l = lanes[i];
      if (l.closed) continue;
      index[i] = n;
      // Waiting for output only while bytes are pending is what holds back further reads until the
      // far side takes them.
      fds[n++] = {l.pending.empty() ? l.from : l.to, static_cast<short>(l.pending.empty() ? POLLIN : POLLOUT), 0};
    }
    // While paced bytes wait, a 1 ms timeout lets the budget refill be noticed promptly; otherwise
    // 50 ms.
    const bool paced_wait = rate_ > 0 && (!lanes[0].pending.empty() || !lanes[1].pending.empty());
    ::poll(fds, static_cast<nfds_t>(n), paced_wait ? 1 : 50);
    if ((fds[0].revents & POLLIN) != 0) return;
    const auto now = Clock::now();
    // One elapsed time, measured across the whole pass, refills both lanes.
    const double seconds = std::chrono::duration<double>(now - last).count();
    last = now;
    for (int i = 0; i < 2; ++i) {
      Lane& l = lanes[i];
      if (index[i] < 0) continue;
      if (rate_ > 0) {
        // At 960 bytes per second, 5 ms adds 4.8 bytes; the cap of 16 keeps an idle lane from
        // saving up more than one chunk.
        l.budget = std::min(l.budget + seconds * static_cast<double>(rate_), double{kChunk});
      }
      if (l.pending.empty()) {
        char buf[4096];
        const ssize_t k = ::read(l.from, buf, rate_ > 0 ? kChunk : sizeof buf);
        // A read of zero bytes, or any read while cut, leaves the lane empty.
        if (k > 0 && !cut_) {
          l.pending.assign(buf, static_cast<std::size_t>(k));
          if (i == 0) {
            sent_by_us_ += k;
            std::lock_guard<std::mutex> lock(wire_lock_);
            wire_.append(buf, static_cast<std::size_t>(k));
          }
        } else if (k < 0 && errno == EIO) {
          // Nobody has this line open (yet, or any more): a pseudo-terminal
          // gives what was written before its close first.
          if (i == 0 && sent_by_us_.load() > 0) our_line_closed_ = true;
          // Avoids spinning while the line has no program on it.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (!l.pending.empty()) {
        std::size_t allowed = l.pending.size();
        // The budget is truncated, so 4.8 allows 4 bytes and 0.9 allows none until it grows.
        if (rate_ > 0) allowed = std::min(allowed, static_cast<std::size_t>(l.budget));
        if (allowed == 0) continue;
        const ssize_t w = ::write(l.to, l.pending.data(), allowed);
        if (w > 0) {
          l.pending.erase(0, static_cast<std::size_t>(w));
          if (rate_ > 0) l.budget -= static_cast<double>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          // Clearing lets the lane go back to reading instead of retrying the write forever.
          l.pending.clear();  // the far side is gone: drop
        }
      }
    }
  }
}

}  // namespace qor::testing
