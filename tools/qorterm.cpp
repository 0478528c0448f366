// qorterm: a minimal terminal on a serial port through TQorComPort. What arrives
// is printed as it comes (OnTriggerAvail); what is typed is sent. Ends at the
// end of standard input or after --seconds; the trace and dispatch log files
// are written when the port closes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "comm/comport/com_port.hpp"
#include "comm/device/port_access.hpp"
#include "comm/device/port_lookup.hpp"
#include "comm/device/port_table.hpp"
#include "comm/platform/message_queue.hpp"
#include "cli/command_line.hpp"

namespace {

// Parses the command line, then either lists ports or opens one. An open port has its events and
// standard input pumped until input ends or the time is up. The port is then closed and the exit
// status returned.
int Run(int argc, char** argv) {
  qor::cli::CommandLine app{
      "qorterm",
      "A terminal on a serial port: prints what arrives as it comes and sends what is "
      "typed (from a terminal a line at a time, when Enter is pressed). Ends at the end "
      "of input (Ctrl-D) or after --seconds; the trace and dispatch log files are "
      "written when the port closes."};
  app.Version();
  app.Usage("PORT [OPTIONS]");
  app.Usage("--list");
  std::string port_name;
  int baud = 115200;
  std::string trace_file, log_file;
  double seconds = 0;
  bool list = false;
  app.Add("PORT", port_name,
          "COMn of the port table, its number alone, or a device path such as /dev/ttyUSB0");
  app.Flag("--list", list, "List the serial ports the port table knows and exit");
  app.Add("--baud", baud, "Line speed in bits per second").Value("RATE").Positive().ShowDefault();
  app.Add("--trace", trace_file, "Write a trace of every byte to this file at exit")
      .WritableFile();
  app.Add("--log", log_file, "Write the dispatch log to this file at exit").WritableFile();
  app.Add("--seconds", seconds, "Stop after this many seconds (0: at the end of input)")
      .Value("SECONDS")
      .NonNegative();
  app.Footer(
      "Output:\n"
      "  What arrives goes to standard output unchanged; messages go to standard\n"
      "  error. --list prints a line \"COMn  PATH\" for each port.\n"
      "\n"
      "Ports:\n"
      "  COMn=PATH in the environment gives a number to any device, e.g.\n"
      "  \"COM7=/dev/pts/4 qorterm COM7\". A port that exists but may not be opened:\n"
      "  join the group that owns the device (usually dialout:\n"
      "  \"sudo usermod -aG dialout $USER\") and log in again.\n"
      "\n"
      "Exit status:\n"
      "  0  the input ended or the time was up\n"
      "  1  the port failed while open\n"
      "  2  a mistake on the command line, or the port could not be opened\n");
  if (const auto exit = app.Parse(argc, argv)) return *exit;

  // --list needs no PORT and ends before any port is opened.
  if (list) {
    for (const qor::TSerialPort& p : qor::ListSerialPorts()) {
      std::printf("COM%d  %s\n", p.Number, p.Path.c_str());
    }
    return 0;
  }
  if (port_name.empty()) {
    std::cerr << "qorterm: which port? (COMn, a number or a device path; --list)\n";
    return 2;
  }
  // PortNumberOf reads COMn or a bare number. A name it gives 0 for that holds a slash is looked
  // up as a device path instead, and 0 after both means no port.
  std::int32_t number = qor::PortNumberOf(port_name);
  if (number == 0 && port_name.find('/') != std::string::npos) number = qor::PortNumberFor(port_name);
  if (number == 0) {
    std::cerr << "qorterm: '" << port_name
              << "' is not a port (use COMn, a number or a device path; --list)\n";
    return 2;
  }

  qor::platform::SetMainThread();
  qor::TQorComPort port;
  port.SetComNumber(static_cast<std::uint16_t>(number));
  port.SetBaud(baud);
  if (!trace_file.empty()) {
    port.SetTraceName(trace_file);
    port.SetTracing(qor::tlOn);
  }
  if (!log_file.empty()) {
    port.SetLogName(log_file);
    port.SetLogging(qor::tlOn);
  }
  // Prints each received byte unchanged and flushes, so output appears as it arrives rather than
  // when the buffer fills.
  port.SetOnTriggerAvail([](qor::TQorCustomComPort& cp, std::uint16_t count) {
    for (int i = 0; i < count; ++i) std::putchar(cp.ReadChar());
    std::fflush(stdout);
  });
  try {
    // A failure to open gives status 2, with advice for the cause when OpenFailureAdvice has any.
    port.SetOpen(true);
  } catch (const std::exception& e) {
    std::cerr << "qorterm: cannot open " << port_name << ": " << e.what() << '\n';
    const std::string advice = qor::OpenFailureAdvice(e, number);
    if (!advice.empty()) std::cerr << "qorterm: " << advice << '\n';
    return 2;
  }

  // With seconds at 0 the end time is ignored, and the loop runs while standard input is open.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool input_open = true;
  int status = 0;
  while (seconds <= 0 ? input_open : std::chrono::steady_clock::now() < end) {
    // Waits on the platform's notify descriptor and on standard input together.
    pollfd fds[2] = {{qor::platform::NotifyFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Without a time limit poll may block indefinitely. With one, it wakes every 50 ms so the end
    // time is checked.
    const int timeout_ms = seconds > 0 ? 50 : -1;
    // Once input has ended, only the first descriptor is watched. Any poll failure, an interrupt
    // included, ends the loop and goes on to close the port.
    if (::poll(fds, input_open ? 2 : 1, timeout_ms) < 0) break;
    // Handles every waiting message before reading input, and stops when the pump reports that
    // nothing was processed.
    while (qor::platform::ProcessOneMessage() == qor::platform::PumpResult::Processed) {
    }
    // POLLHUP counts too, because a closed pipe may report only that, and the read then returns 0.
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      // End of input or a read error stops reading, but with --seconds the loop still runs until
      // the time is up.
      if (n <= 0) {
        input_open = false;
        continue;
      }
      try {
        // n is at most 256, so the cast to uint16_t keeps it whole.
        port.SendBlock(buffer, static_cast<std::uint16_t>(n));
      } catch (const std::exception& e) {
        std::cerr << "qorterm: " << e.what() << '\n';
        status = 1;
        break;
      }
    }
  }
  try {
    // Closing writes the trace and log files, and a failure here still makes the status 1.
    port.SetOpen(false);
  } catch (const std::exception& e) {
    std::cerr << "qorterm: " << e.what() << '\n';
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return qor::cli::RunMain("qorterm", [&] { return Run(argc, argv); });
}
