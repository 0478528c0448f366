/*
 * Watches the device's modem lines and queues a status item with the change events whenever a new
 * reading differs from the last one. It waits with the driver's modem-line wait while that is
 * supported, and falls back to polling the stop descriptor every 10 ms once the wait reports
 * Unsupported. A device whose lines cannot be read at start only waits for the stop and reports
 * nothing.
 */
#include <poll.h>

#include "comm/device/io_threads.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor {

namespace {

// Drivers without TIOCMIWAIT: how often the modem lines are read.
constexpr int kModemPollMs = 10;

}  // namespace

std::int32_t TStatusThread::Run() {
  auto lines = device::ReadModemLines(fd_);
  if (!lines) return WaitForStop();
  bool modem_wait = true;
  pollfd stop{device_.stop_.Fd(), POLLIN, 0};
  while (!KillRequested()) {
    if (modem_wait) {
      switch (device_.modem_wait_.Wait(fd_)) {
        case device::TModemLineWait::Result::Changed:
        case device::TModemLineWait::Result::Interrupted:
          break;
        case device::TModemLineWait::Result::Unsupported:
          modem_wait = false;
          continue;
        case device::TModemLineWait::Result::Failed:
          return device_.ThreadFailed(ecDeviceReadError);
      }
    } else if (!Poll(&stop, 1, kModemPollMs)) {
      return device_.ThreadFailed(ecDeviceReadError);
    }
    if (KillRequested()) break;
    const auto now = device::ReadModemLines(fd_);
    if (!now) return device_.ThreadFailed(ecDeviceReadError);  // the device is gone
    if (const std::uint32_t events = device::ModemChangeEvents(*lines, *now)) PushStatus(events);
    // The next comparison starts from this reading, so each change is reported once.
    lines = now;
  }
  return 0;
}

std::int32_t TStatusThread::WaitForStop() {
  pollfd stop{device_.stop_.Fd(), POLLIN, 0};
  while (!KillRequested()) {
    if (!Poll(&stop, 1, -1)) return device_.ThreadFailed(ecDeviceReadError);
  }
  return 0;
}

}  // namespace qor
