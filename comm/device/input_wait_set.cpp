/*
 * Keeps a small fixed set of descriptors registered with one epoll instance, so repeated Wait
 * calls reuse it, and falls back to poll over the same saved list when epoll cannot be set up.
 * Watch replaces any earlier set, Forget drops it, and Wait hands back poll bits by watch-order
 * index.
 */
#include "comm/device/input_wait_set.hpp"

#include <algorithm>

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace qor::device {

void TInputWaitSet::Watch(const int* fds, std::size_t count, std::uint32_t new_input_only) {
  Forget();
  count_ = std::min(count, kMaxFds);
  std::copy(fds, fds + count_, fds_.begin());
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  // The loop stops at the first refused registration, but the saved descriptors stay, so Wait then
  // polls all of them instead.
  for (std::size_t i = 0; epoll_ >= 0 && i < count_; ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN | ((new_input_only >> i & 1) != 0 ? EPOLLET : 0u);
    // The slot index travels with each event, which lets Wait put the bits back in the order the
    // descriptors were watched.
    ev.data.u32 = static_cast<std::uint32_t>(i);
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fds_[i], &ev) != 0) {
      close(epoll_);
      epoll_ = -1;
    }
  }
}

void TInputWaitSet::Forget() {
  if (epoll_ >= 0) close(epoll_);
  epoll_ = -1;
  count_ = 0;
}

int TInputWaitSet::Wait(int ms, std::array<short, kMaxFds>& events) {
  events.fill(0);
  if (epoll_ < 0) {
    std::array<pollfd, kMaxFds> p{};
    for (std::size_t i = 0; i < count_; ++i) p[i] = {fds_[i], POLLIN, 0};
    const int ready = poll(p.data(), static_cast<nfds_t>(count_), ms);
    // The fallback fills events only when poll reports readiness, so a timeout or failure leaves
    // every slot 0.
    for (std::size_t i = 0; ready > 0 && i < count_; ++i) events[i] = p[i].revents;
    return ready;
  }
  std::array<epoll_event, kMaxFds> got{};
  const int ready = epoll_wait(epoll_, got.data(), static_cast<int>(count_), ms);
  for (int k = 0; k < ready; ++k) {
    const std::uint32_t i = got[static_cast<std::size_t>(k)].data.u32;
    // The input, hang-up and error bits are poll()'s own.
    if (i < count_) events[i] = static_cast<short>(got[static_cast<std::size_t>(k)].events);
  }
  return ready;
}

}  // namespace qor::device
