#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include "comm/device/line_settings.hpp"
#include "comm/device/posix_dispatcher.hpp"
#include "comm/platform/clock.hpp"

namespace qor {

namespace {

// Input goes to the dispatch thread in pieces of at most kPieceSize bytes;
// one read takes up to 4 KiB, so a fast line costs a system call per
// several pieces rather than one per piece.
constexpr std::uint32_t kPieceSize = 256;
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::size_t TQorPosixDispatcher::InputRoom() const {
  const std::uint32_t queued = input_queue_.BytesQueued();
  if (queued + kPieceSize > kInputQueueLimit) return 0;
  return (kInputQueueLimit - queued) / kPieceSize * kPieceSize;
}

void TQorPosixDispatcher::WaitForInputRoom() {
  // Cleared before the look, so that a room raised after it is not lost.
  input_room_.Clear();
  room_wanted_ = true;
  if (InputRoom() == 0) {
    pollfd fds[2] = {{stop_.Fd(), POLLIN, 0}, {input_room_.Fd(), POLLIN, 0}};
    // A failed poll is only a look taken again by the caller's loop.
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
  }
  room_wanted_ = false;
}

void TQorPosixDispatcher::NoteInputTaken() {
  if (room_wanted_.load() && input_queue_.BytesQueued() <= kInputQueueResume &&
      room_wanted_.exchange(false)) {
    input_room_.Raise();
  }
}

TQorPosixDispatcher::TReadOutcome TQorPosixDispatcher::ReadAvailable(int fd, short revents,
                                                                    TReadStaging& staging) {
  std::size_t got = 0;
  TReadOutcome outcome = TReadOutcome::Read;
  for (;;) {
    const std::size_t room = std::min(InputRoom(), staging.bytes.size());
    if (room == 0) {
      outcome = TReadOutcome::QueueFull;
      break;
    }
    const ssize_t n = read(fd, staging.bytes.data(), room);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += kPieceSize) {
        const std::size_t k = std::min<std::size_t>(kPieceSize, static_cast<std::size_t>(n) - at);
        std::unique_ptr<TDataBuffer> piece = input_queue_.NewDataBuffer(kPieceSize);
        std::memcpy(piece->Data.data(), staging.bytes.data() + at, k);
        piece->Used = static_cast<std::uint32_t>(k);
        staging.pieces.push_back(std::move(piece));
      }
      // All pieces of one read as one step.
      input_queue_.PushAll(staging.pieces);
      // A short read took all there was: poll again rather than ask once
      // more only to hear that nothing is left.
      if (static_cast<std::size_t>(n) < room) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more for now, unless poll said the device is gone: then waiting
    // again would spin.
    if (n < 0 && errno == EAGAIN && (revents & kGone) == 0) break;
    // 0 bytes: the other end hung up; EIO, ENXIO, EBADF: the device is gone.
    return TReadOutcome::Gone;
  }
  line_pace_.Note(NowNs(), got);
  // Errors come with the bytes they spoiled, so their event goes in right
  // after them, in order with the data.
  if (const std::uint32_t bits = line_errors_.Poll(fd)) {
    input_queue_.Push(std::make_unique<TStatusBuffer>(((bits & 0x0F) != 0 ? kEvErr : 0u) |
                                                      ((bits & 0x10) != 0 ? kEvBreak : 0u)));
  }
  return outcome;
}

std::uint64_t TQorPosixDispatcher::HoldNs(std::uint32_t ms) {
  // After a hold that brought nothing the line is waited on, not the clock
  // again: a quiet line must not cost a wake-up per hold.
  if (std::exchange(last_hold_empty_, false)) return 0;
  const std::int32_t wanted = InputBeforeAnyTrigger();
  if (wanted <= 1) return 0;
  return std::min({line_pace_.HoldFor(static_cast<std::size_t>(wanted)),
                   std::uint64_t{ms} * 1'000'000, std::uint64_t{kHeldInputMs} * 1'000'000});
}

void TQorPosixDispatcher::WaitForInput(std::uint32_t ms) {
  if (!dispatch_reads_.load()) {
    dispatch_idle_.store(true);
    input_queue_.WaitForItem(ms);
    dispatch_idle_.store(false);
    busy_since_.store(platform::TimeGetTime());
    return;
  }
  std::lock_guard lock(read_mutex_);
  const int fd = fd_.load();
  if (fd < 0 || kill_requested_ || !input_queue_.ArmPushHook()) return;
  if (!dispatch_waits_.Watching()) {
    // ReadAvailable takes all the device has each time it is told of input
    // (a read that fills the buffer is followed by another), so the device
    // needs telling only when more comes.
    const int fds[3] = {fd, stop_.Fd(), dispatch_wake_.Fd()};
    dispatch_waits_.Watch(fds, 3, 1u << 0);
  }
  const std::uint64_t hold_ns = HoldNs(ms);
  std::array<short, device::TInputWaitSet::kMaxFds> events{};
  dispatch_idle_.store(true);
  int ready = 0;
  if (hold_ns > 0) {
    // Sleeps until the bytes wanted can be there, then reads what came.
    pollfd others[2] = {{stop_.Fd(), POLLIN, 0}, {dispatch_wake_.Fd(), POLLIN, 0}};
    const timespec span{static_cast<time_t>(hold_ns / 1'000'000'000),
                        static_cast<long>(hold_ns % 1'000'000'000)};
    ready = ppoll(others, 2, &span, nullptr);
    events[2] = others[1].revents;
  } else {
    ready = dispatch_waits_.Wait(static_cast<int>(ms), events);
  }
  dispatch_idle_.store(false);
  busy_since_.store(platform::TimeGetTime());
  input_queue_.DisarmPushHook();
  if (ready < 0) return;  // a signal: the loop comes back
  if (events[2] != 0) dispatch_wake_.Clear();
  if ((events[0] == 0 && hold_ns == 0) || kill_requested_) return;
  const std::uint64_t noted = line_pace_.BytesNoted();
  if (ReadAvailable(fd, events[0], dispatch_staging_) != TReadOutcome::Read) {
    // Gone or failing: the read thread meets it again and reports it as it
    // always has. Stopped at a full queue: the device has more, which this
    // wait (told of new input only) would not hear of again; the read
    // thread, which looks at what the device holds, goes on once there is
    // room.
    dispatch_reads_.store(false);
    read_resume_.Raise();
  }
  last_hold_empty_ = hold_ns > 0 && line_pace_.BytesNoted() == noted;
}

}  // namespace qor
