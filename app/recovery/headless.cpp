/*
 * Runs one recovery without the window. The image is checked first. Then a ConsoleView, a port, a
 * protocol and a RecoverySequence are wired together, and the port and sequence are set from the
 * options. The port is opened and the message loop runs until the view or the deadline posts a
 * quit code. The port is closed after the loop whatever the outcome.
 */
#include "app/recovery/headless.hpp"

#include <cstdio>
#include <memory>

#include "app/image/image_file.hpp"
#include "app/recovery/console_view.hpp"
#include "app/recovery/image_messages.hpp"
#include "app/recovery/recovery_sequence.hpp"
#include "comm/platform/exception_display.hpp"
#include "comm/platform/message_queue.hpp"
#include "comm/platform/message_timer.hpp"

namespace qor::app {

namespace {

// The wizard's check of the chosen file, before the port opens: an image that
// is not of the type asked for is never uploaded.
bool ImageAccepted(const HeadlessOptions& options) {
  const bool kernel = !options.rootfs;
  const TImageCheck check = CheckImage(options.image, kernel);
  if (check == TImageCheck::Matches) return true;
  // A file that cannot be read gets both error lines, the access error first.
  if (check == TImageCheck::Unreadable) {
    std::printf("Error: %s\n", ImageAccessError(options.image).c_str());
  }
  std::printf("Error: %s\n", NotAnImageOfType(options.image, kernel).c_str());
  std::fflush(stdout);
  return false;
}

}  // namespace

int RunHeadlessRecovery(const HeadlessOptions& options) {
  // A refused image returns before any port, timer or loop exists.
  if (!ImageAccepted(options)) return 1;
  platform::SetMainThread();
  ConsoleView view(options.image, options.force_flash);
  TQorComPort sock_port;
  TQorProtocol xfer_protocol;
  // No status display is given; the sequence checks for null before using one.
  RecoverySequence sequence(view, sock_port, xfer_protocol, nullptr);
  // Set after the sequence is built, since its constructor sets COM1.
  sock_port.SetComNumber(static_cast<std::uint16_t>(options.port));
  if (!options.trace_file.empty()) {
    sock_port.SetTraceSize(4000000);  // the largest: a whole upload
    sock_port.SetTraceName(options.trace_file);
    sock_port.SetTracing(tlOn);
  }
  if (!options.log_file.empty()) {
    sock_port.SetLogSize(16000000);
    sock_port.SetLogName(options.log_file);
    sock_port.SetLogging(tlOn);
  }
  sequence.SetMenuAnswer(options.rootfs ? "3\r\n" : "2\r\n");
  sequence.SetImageFileSize(GetImageFileSize(options.image));

  std::unique_ptr<platform::MessageTimer> deadline;
  if (options.timeout_seconds > 0) {
    deadline = std::make_unique<platform::MessageTimer>(
        [] {
          std::printf("Error: no answer in time\n");
          platform::PostQuitMessage(2);
        },
        static_cast<std::uint32_t>(options.timeout_seconds * 1000));
    deadline->SetEnabled(true);
  }
  // The three lines the wizard writes when "Готово" is pressed.
  view.Log("Порт: " + (options.port_text.empty() ? "COM" + std::to_string(options.port)
                                                   : options.port_text));
  view.Log(std::string("Режим прошивки: ") + (options.rootfs ? "RootFS" : "KERNEL"));
  view.Log("Загружаемый файл: " + options.image);
  sequence.OpenReceiverPort();
  const int code = platform::RunUntilQuit();
  // Stopped so that it cannot fire after the loop has ended.
  if (deadline) deadline->SetEnabled(false);
  try {
    // A failure while closing is shown and does not change the exit code.
    sock_port.SetOpen(false);
  } catch (...) {
    platform::HandleCurrentException();
  }
  return code;
}

}  // namespace qor::app
