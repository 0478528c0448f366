/*
 * Runs a worker thread's body and reports how it ended: Execute brackets Run between ThreadStarted
 * and ThreadGone and turns any exception that escapes into a failure code. Poll and PushStatus
 * serve the thread bodies that derive from this class.
 */
#include <cerrno>
#include <new>

#include <poll.h>

#include "comm/device/io_threads.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/errors/exceptions.hpp"
#include "comm/platform/exception_display.hpp"

namespace qor {

int TQorPosixThread::Execute() {
  device_.ThreadStarted();
  std::int32_t code = 0;
  try {
    code = Run();
  } catch (const std::bad_alloc&) {
    code = device_.ThreadFailed(ecNoMemory);
  } catch (const EQORException&) {  // "Insufficient memory to allocate I/O buffer."
    code = device_.ThreadFailed(ecNoMemory);
  } catch (...) {
    platform::HandleCurrentException();
    code = device_.ThreadFailed(0);
  }
  device_.ThreadGone(this, code);
  return code;
}

bool TQorPosixThread::Poll(pollfd* fds, int count, int timeout_ms) {
  for (;;) {
    // Any non-negative result counts as success, a timeout included; the caller reads revents to
    // see what fired.
    if (poll(fds, static_cast<nfds_t>(count), timeout_ms) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

void TQorPosixThread::PushStatus(std::uint32_t events) {
  device_.input_queue_.Push(std::make_unique<TStatusBuffer>(events));
}

}  // namespace qor
