#include <cstdlib>
#include <iostream>

#include "app/recovery/headless.hpp"
#include "app/wizard/run_wizard.hpp"
#include "comm/device/port_table.hpp"
#include "tools/command_line/command_line.hpp"

namespace {
constexpr int kPathPortNumber = 251;  // the table entry a device path is opened through
}

int main(int argc, char** argv) {
  qor::cli::CommandLine app{
      "stellixup",
      "Restores the firmware of a Stellix M9 satellite receiver over an RS-232 line: "
      "wakes the receiver's boot loader, uploads the kernel or root file system image "
      "with Kermit and follows the flash to its end. Without options it opens the "
      "wizard window; with --headless the same recovery runs on the console."};
  app.Version();
  app.Usage("");
  app.Usage("--headless --port PORT --image FILE [OPTIONS]");
  bool headless = false;
  std::string port, type = "kernel", image, trace, log;
  double timeout = 0;
  app.Group("Recovery on the console");
  app.Flag("--headless", headless, "Run the recovery on the console instead of the window");
  app.Add("--port", port, "The port: COMn of the port table, or a device path such as "
                          "/dev/ttyUSB0")
      .Value("PORT");
  app.Add("--image", image, "The image file").ExistingFile();
  app.Add("--type", type, "What the image is: the kernel or the root file system")
      .OneOf({"kernel", "rootfs"})
      .ShowDefault();
  app.Add("--timeout", timeout, "Give up after this many seconds (0: never)")
      .Value("SECONDS")
      .NonNegative();
  app.Add("--trace", trace, "Write the port's byte trace to this file").Value("FILE");
  app.Add("--log", log, "Write the port's dispatch log to this file").Value("FILE");
  app.Footer(
      "Output:\n"
      "  The headless recovery prints the lines of the wizard's log pane on standard\n"
      "  output and ends with \"Information: ...\" on success or \"Error: ...\" on\n"
      "  failure; its progress (\"[step/steps] text\") goes to standard error.\n"
      "\n"
      "Ports:\n"
      "  COMn names come from the port table (\"qorterm --list\" shows it); COMn=PATH in\n"
      "  the environment gives a number to any device. A port that exists but may\n"
      "  not be opened: join the group that owns the device (usually dialout:\n"
      "  \"sudo usermod -aG dialout $USER\") and log in again.\n"
      "\n"
      "Exit status:\n"
      "  0  the receiver reported \"Update complete\", or the window was closed\n"
      "  1  the recovery failed; the \"Error:\" line says why\n"
      "  2  a mistake on the command line, or no answer within --timeout\n");
  if (const auto exit = app.Parse(argc, argv)) return *exit;
  if (!headless) return qor::app::RunWizard(argc, argv);

  if (port.empty() || image.empty()) {
    std::cerr << "stellixup: --headless needs --port and --image\n";
    return 2;
  }
  int number = qor::PortNumberOf(port);
  if (number == 0) {
    number = kPathPortNumber;
    ::setenv(("COM" + std::to_string(number)).c_str(), port.c_str(), 1);
  }
  qor::app::HeadlessOptions options;
  options.port = number;
  options.port_text = port;
  options.image = image;
  options.rootfs = type == "rootfs";
  options.timeout_seconds = timeout;
  options.trace_file = trace;
  options.log_file = log;
  return qor::app::RunHeadlessRecovery(options);
}
