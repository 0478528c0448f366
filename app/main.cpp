/*
 * Parses the command line of the receiver recovery tool and starts it in one of two ways. After
 * Parse, the timeout and the image are checked. Without --headless, the wizard window runs once a
 * display is found, with the parsed port, type, image and language. With --headless, the options
 * are copied into HeadlessOptions for RunHeadlessRecovery. Every refusal here prints one line on
 * standard error and exits with 2; otherwise the exit status is the recovery's or the window's.
 */
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "app/recovery/headless.hpp"
#include "app/wizard/display_check.hpp"
#include "app/wizard/run_wizard.hpp"
#include "cli/command_line.hpp"
#include "comm/device/port_lookup.hpp"

namespace {
// The longest --timeout, well inside the timer's 32-bit count of milliseconds
// (a day and a half).
constexpr double kMaxTimeoutSeconds = 131072;
}  // namespace

int main(int argc, char** argv) {
  qor::cli::CommandLine app{
      "stellixup",
      "Restores the firmware of a Stellix M9 satellite receiver over an RS-232 line: "
      "wakes the receiver's boot loader, uploads the kernel or root file system image "
      "with Kermit and follows the flash to its end. Without --headless it opens the "
      "wizard window with the port, the type and the image given already chosen (the "
      "user still presses the buttons); with --headless the same recovery runs on the "
      "console."};
  app.Version();
  app.Usage("[--port PORT] [--type TYPE] [--lang LANG] [IMAGE]");
  app.Usage("--headless --port PORT [OPTIONS] IMAGE");
  // Defaults for options not given: no headless run, no forced flash, empty strings, and a timeout
  // of 0, which means no deadline.
  bool headless = false, force_flash = false;
  std::string port, type, image, positional_image, trace, log, language;
  double timeout = 0;
  app.Add("--port", port, "The port: COMn of the port table, or with --headless a device path "
                          "such as /dev/ttyUSB0")
      .Value("PORT");
  app.Add("--type", type, "What the image is: the kernel or the root file system")
      .OneOf({"kernel", "rootfs"})
      .DefaultText("kernel");
  app.Add("--image", image, "The image file (the same as IMAGE)").ExistingFile();
  app.Add("IMAGE", positional_image, "The image file").ExistingFile();
  app.Group("The window");
  app.Add("--lang", language, "The window's language (default: from the locale, else Russian)")
      .OneOf({"ru", "en"});
  app.Group("Recovery on the console");
  app.Flag("--headless", headless, "Run the recovery on the console instead of the window");
  app.Add("--timeout", timeout, "Give up after this many seconds (0: never)")
      .Value("SECONDS")
      .Range(0.0, kMaxTimeoutSeconds);
  app.Add("--trace", trace, "Write the port's byte trace to this file").Value("FILE");
  app.Add("--log", log, "Write the port's dispatch log to this file").Value("FILE");
  app.Flag("--force-flash", force_flash,
           "Write the image into flash even when the upload needed many retransmissions "
           "(more than one in fifty packets): the image may be damaged");
  app.Footer(
      "Output:\n"
      "  The headless recovery prints the lines of the wizard's log pane on standard\n"
      "  output and ends with \"Information: ...\" on success or \"Error: ...\" on\n"
      "  failure; its progress (\"[step/steps] text\") goes to standard error. The\n"
      "  image is checked as the window checks it before the port opens.\n"
      "\n"
      "Ports:\n"
      "  COMn names come from the port table (\"qorterm --list\" shows it); COMn=PATH in\n"
      "  the environment gives a number to any device. A port that exists but may\n"
      "  not be opened: join the group that owns the device (usually dialout:\n"
      "  \"sudo usermod -aG dialout $USER\") and log in again.\n"
      "\n"
      "Exit status:\n"
      "  0  the receiver reported \"Update complete\", or the window was closed\n"
      "  1  the recovery failed or the image was refused; the \"Error:\" line says why\n"
      "  2  a mistake on the command line, no display for the window, or no answer\n"
      "     within --timeout\n");
  // When Parse returns a value, the program ends with it at once; otherwise the variables hold
  // what was given.
  if (const auto exit = app.Parse(argc, argv)) return *exit;
  // Checked again after parsing. isfinite also turns away a NaN, which fails every comparison and
  // so would pass the two range tests.
  if (!std::isfinite(timeout) || timeout < 0 || timeout > kMaxTimeoutSeconds) {
    std::cerr << "stellixup: --timeout: not a number of seconds from 0 to " << kMaxTimeoutSeconds
              << "\n";
    return 2;
  }
  // The two spellings must be the same string: "a.bin" and "./a.bin" are refused even though they
  // name one file. Giving only one of them is fine.
  if (!image.empty() && !positional_image.empty() && image != positional_image) {
    std::cerr << "stellixup: give the image once, as IMAGE or --image\n";
    return 2;
  }
  if (image.empty()) image = positional_image;

  if (!headless) {
    // An empty reason means a display is there.
    if (const std::string reason = qor::app::MissingDisplayReason(); !reason.empty()) {
      std::cerr << "stellixup: the window needs a display: " << reason
                << ". Run it on the desktop, or use --headless on a console.\n";
      return 2;
    }
    // An empty type reaches the wizard as it is, while the headless path below reads anything but
    // "rootfs" as the kernel.
    return qor::app::RunWizard(argc, argv, {port, type, image, language});
  }

  if (port.empty() || image.empty()) {
    std::cerr << "stellixup: --headless needs --port and an image\n";
    return 2;
  }
  // The user's text is kept beside the number, so the console log shows the port as it was named.
  const std::int32_t number = qor::PortNumberFor(port);
  qor::app::HeadlessOptions options;
  options.port = number;
  options.port_text = port;
  options.image = image;
  // An empty --type and "kernel" both give a kernel image.
  options.rootfs = type == "rootfs";
  options.timeout_seconds = timeout;
  options.trace_file = trace;
  options.log_file = log;
  options.force_flash = force_flash;
  return qor::app::RunHeadlessRecovery(options);
}
