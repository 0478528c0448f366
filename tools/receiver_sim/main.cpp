// stellix-receiver-sim: plays the Stellix M9 boot loader on a serial line for
// the recovery wizard. Without --port it makes a null-modem pair of
// pseudo-terminals and prints the path of the end the wizard should open.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "comm/device/port_access.hpp"
#include "comm/device/port_table.hpp"
#include "comm/platform/message_queue.hpp"
#include "cli/command_line.hpp"
#include "tools/linesim/line_simulator.hpp"
#include "tools/receiver_sim/boot_loader.hpp"

namespace {

// Used only when the path of the simulator's own end carries no port number of its own.
constexpr int kSimPortNumber = 250;  // the table entry the simulator opens its end through

// Builds the line and the port from the options, then pumps messages until the boot loader
// finishes or the timeout passes. It keeps pumping through the linger time and returns the
// loader's result. Earlier exits are the parser's status, 2 when the port cannot be opened and 3
// on timeout.
int Run(int argc, char** argv) {
  qor::cli::CommandLine app{
      "stellix-receiver-sim",
      "Plays the boot loader of a Stellix M9 receiver on a serial line, for trying the "
      "recovery without a receiver: answers the wake-up, walks the boot menu, receives "
      "the image with Kermit, checks it and plays the flash. Without --port it makes a "
      "null-modem pair of pseudo-terminals and serves on one end."};
  app.Version();
  std::string type = "kernel";
  std::string port;
  std::string expect;
  std::string dir;
  std::uint32_t power_on_delay = 0;
  bool silent = false;
  bool break_upload = false;
  // Zero means no limit, because the main loop checks the deadline only when this is above zero.
  double timeout = 0;
  std::uint32_t linger = 1500;
  std::uint32_t max_len = 80;
  // Goes to the protocol, not into BootLoaderOptions, like max_len.
  int check = 1;
  std::uint32_t receive_delay = 100;
  bool receive_at_once = false;
  double noise = 0;
  std::uint32_t seed = 1;
  std::string trace, log;
  app.Add("--type", type, "Image type expected")
      .OneOf({"kernel", "rootfs"})
      .ShowDefault();
  app.Add("--expect", expect, "The received image must be byte-identical to this file")
      .Value("FILE");
  app.Add("--dir", dir, "Directory for the received image (default: a new temporary one)")
      .Value("DIR");
  app.Add("--port", port,
          "Serve on this port (COMn or a device path) instead of a new pseudo-terminal pair")
      .Value("PORT");
  app.Add("--timeout", timeout, "Give up after this many seconds (0: never)")
      .Value("SECONDS")
      .NonNegative();
  app.Add("--linger", linger,
          "Keep the line open this many milliseconds after the end, as a receiver that "
          "stays on")
      .Value("MS")
      .ShowDefault();
  app.Add("--trace", trace, "Write the port's byte trace to this file when it closes")
      .WritableFile();
  app.Add("--log", log, "Write the port's dispatch log to this file when it closes")
      .WritableFile();
  app.Group("Faults and behaviour");
  app.Add("--power-on-delay", power_on_delay, "Stay silent this many milliseconds after start")
      .Value("MS");
  app.Flag("--silent", silent, "Never answer (a receiver that is switched off)");
  app.Flag("--break-upload", break_upload, "Break the upload off half way");
  app.Add("--max-len", max_len, "Longest Kermit packet the receiver accepts")
      .Range(10, 1024)
      .ShowDefault();
  app.Add("--check", check,
          "Highest Kermit block check the boot loader knows: 1 a one-byte checksum (it "
          "answers 1 to any proposal, as common boot loaders do), 2 a two-byte checksum, 3 a "
          "CRC (it takes the one a sender proposes)")
      .OneOf({1, 2, 3})
      .ShowDefault();
  app.Add("--receive-delay", receive_delay,
          "Milliseconds from the ready line to the start of the Kermit receive; what "
          "arrives meanwhile is lost, as with a real boot loader")
      .Value("MS")
      .Range(1, 60000)
      .ShowDefault();
  app.Flag("--receive-at-once", receive_at_once,
           "Start the receive with the last answer and keep what follows it");
  app.Add("--noise", noise, "Chance per byte of a flipped bit on the pseudo-terminal line")
      .Value("CHANCE")
      .Range(0.0, 1.0);
  app.Add("--seed", seed, "Seed of the line noise").ShowDefault();
  app.Footer(
      "Output:\n"
      "  Without --port, standard output first gets \"PORT PATH\": the end for the\n"
      "  program under test to open (stellixup --headless --port PATH, or COM9=PATH\n"
      "  for the wizard). At the end it gets \"sim: VERDICT\", e.g. \"sim: image of\n"
      "  307200 bytes received (block check type 1) and flashed\", or \"sim: timed\n"
      "  out\".\n"
      "\n"
      "Exit status:\n"
      "  0  an image of the expected type was received (and matched --expect)\n"
      "  1  the upload failed, or the image was of the wrong type or differed\n"
      "  2  a mistake on the command line, or the port could not be opened\n"
      "  3  --timeout passed before the end\n");
  // A value here means Run stops with that status without opening any line.
  if (const auto exit = app.Parse(argc, argv)) return *exit;

  std::unique_ptr<qor::tools::LineSimulator> modem;
  std::string own_end = port;
  // Without --port, the simulator serves on end A of a new pseudo-terminal pair, and only that
  // pair gets the noise and seed. End B is printed and flushed at once, so a parent reading the
  // pipe learns the path before serving begins.
  if (port.empty()) {
    qor::tools::LineOptions line;
    line.flip_rate = noise;
    line.seed = seed;
    modem = std::make_unique<qor::tools::LineSimulator>(line);
    own_end = modem->EndA();
    std::printf("PORT %s\n", modem->EndB().c_str());
    std::fflush(stdout);
  }
  // A result of 0 means the path maps to no number. The path is then published as COM250 in the
  // environment, overwriting any value already there, so the port table can reach it by that
  // number.
  int number = qor::PortNumberOf(own_end);
  if (number == 0) {
    number = kSimPortNumber;
    ::setenv(("COM" + std::to_string(number)).c_str(), own_end.c_str(), 1);
  }
  // The process id in the name keeps simultaneous runs in separate directories; a directory given
  // with --dir is created too if it is missing.
  if (dir.empty()) {
    dir = (std::filesystem::temp_directory_path() /
           ("stellix-sim-" + std::to_string(::getpid())))
              .string();
  }
  std::filesystem::create_directories(dir);

  // Marks this thread before the port exists, since the boot loader runs in the thread that opened
  // the port and the pump below serves this thread's messages.
  qor::platform::SetMainThread();
  qor::TQorComPort sock;
  sock.SetComNumber(static_cast<std::uint16_t>(number));
  sock.SetBaud(115200);
  if (!trace.empty()) {
    sock.SetTraceSize(4000000);  // the largest: a whole upload
    sock.SetTraceName(trace);
    sock.SetTracing(qor::tlOn);
  }
  if (!log.empty()) {
    sock.SetLogSize(16000000);
    sock.SetLogName(log);
    sock.SetLogging(qor::tlOn);
  }
  qor::TQorProtocol protocol;
  qor::tools::BootLoaderOptions options;
  // Any string other than "rootfs" gives Kernel; OneOf has already limited the choice to these
  // two.
  options.expected = type == "rootfs" ? qor::tools::ImageKind::RootFS : qor::tools::ImageKind::Kernel;
  options.power_on_delay_ms = power_on_delay;
  options.silent = silent;
  options.break_upload = break_upload;
  options.expected_file = expect;
  options.receive_dir = dir;
  options.receive_delay_ms = receive_delay;
  options.receive_at_once = receive_at_once;
  // flash_step_ms is not set from the command line, so it keeps its default of 20 ms between flash
  // log lines.
  qor::tools::BootLoader loader(sock, protocol, options);
  protocol.SetKermitMaxLen(max_len);
  protocol.SetKermitHighestCheck(static_cast<std::uint32_t>(check));
  // Opening reports failure by throwing. The message and any non-empty advice for this port number
  // go to standard error, and no verdict line is printed.
  try {
    sock.SetOpen(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stellix-receiver-sim: cannot open %s: %s\n", own_end.c_str(), e.what());
    const std::string advice = qor::OpenFailureAdvice(e, number);
    if (!advice.empty()) std::fprintf(stderr, "stellix-receiver-sim: %s\n", advice.c_str());
    return 2;
  }

  // The deadline is computed even for a zero timeout, where it is already past; the timeout > 0
  // test keeps it from firing.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (!loader.Finished()) {
    if (timeout > 0 && std::chrono::steady_clock::now() > end) {
      std::printf("sim: timed out\n");
      sock.SetOpen(false);
      return 3;
    }
    // Each round waits up to 100 ms, then drains every queued message. A timeout is noticed about
    // one wait late at most, and the port is closed without printing the verdict.
    qor::platform::WaitMessage(100);
    while (qor::platform::ProcessOneMessage() == qor::platform::PumpResult::Processed) {
    }
  }
  // The receiver stays on: the wizard closes its port before the line goes.
  const auto linger_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(linger);
  // Messages are still handled while lingering, so the boot loader can keep answering on the line.
  // The shorter 10 ms wait keeps the end close to the linger time, 1500 ms by default.
  while (std::chrono::steady_clock::now() < linger_end) {
    qor::platform::WaitMessage(10);
    while (qor::platform::ProcessOneMessage() == qor::platform::PumpResult::Processed) {
    }
  }
  // The verdict is printed only after lingering, and the exit status is the loader's result, 0 or
  // 1.
  std::printf("sim: %s\n", loader.Verdict().c_str());
  sock.SetOpen(false);
  return loader.Result();
}

}  // namespace

int main(int argc, char** argv) {
  return qor::cli::RunMain("stellix-receiver-sim", [&] { return Run(argc, argv); });
}
