// Whole recoveries: the recovery sequence with a test view against the receiver
// simulator, which runs as its own program on a null-modem pair of ptys.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/recovery/recovery_sequence.hpp"
#include "tests/recovery/recorder_view.hpp"
#include "comm/platform/message_queue.hpp"
#include "tests/support/pump_until.hpp"
#include "tools/linesim/line_simulator.hpp"

namespace qor::app {
namespace {

using qor::testing::PumpUntil;


// The simulator as a child process; its first output line names our end.
class Simulator {
 public:
  // Runs the simulator through a shell with its stderr merged into the pipe. A first line starting
  // with "PORT " gives the port: for "PORT /dev/pts/5\n" the length is the last non-newline index
  // 14 minus 4, which keeps "/dev/pts/5". Otherwise port_ stays empty, which every test asserts
  // against.
  explicit Simulator(const std::vector<std::string>& args) {
    std::string command = STELLIX_SIM_PATH;
    for (const std::string& a : args) command += " " + a;
    out_ = ::popen((command + " 2>&1").c_str(), "r");
    char line[512];
    if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
      std::string text = line;
      if (text.rfind("PORT ", 0) == 0) port_ = text.substr(5, text.find_last_not_of("\r\n") - 4);
    }
  }
  // Reaps the child when the test never called Finish.
  ~Simulator() {
    if (out_ != nullptr) Finish();
  }
  const std::string& Port() const { return port_; }
  // Waits for the simulator to end; its exit status and the rest of its output.
  int Finish() {
    // The pipe is read to its end before pclose, so all remaining output is kept for failure
    // messages.
    char line[512];
    while (std::fgets(line, sizeof line, out_) != nullptr) output_ += line;
    const int status = ::pclose(out_);
    out_ = nullptr;
    // -1 when the child did not exit normally, as when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return output_; }

 private:
  std::FILE* out_ = nullptr;
  std::string port_;
  std::string output_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

struct Case {
  const char* name;
  const char* type;
  const char* image;
  const char* menu_answer;  // empty: the user never clicked a type
  // The highest block check type the boot loader knows: the upload proposes
  // a CRC, and gets it only from a boot loader that knows it.
  const char* loader_check;
};

// Lets gtest print a Case by its name in messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FullRecovery : public ::testing::TestWithParam<Case> {};

TEST_P(FullRecovery, ImageArrivesIdenticalAndTheFlashCompletes) {
  const Case& c = GetParam();
  const std::string image = std::string(SAMPLES_DIR) + "/" + c.image;
  // The simulator checks the upload against the image and reports the block check type it used,
  // which is matched below.
  Simulator sim({"--type", c.type, "--expect", image, "--check", c.loader_check, "--timeout",
                 "60"});
  ASSERT_FALSE(sim.Port().empty());
  ::setenv("COM240", sim.Port().c_str(), 1);

  RecorderView view;
  view.image = image;
  TQorComPort port;
  TQorProtocol protocol;
  RecoverySequence sequence(view, port, protocol, nullptr);
  // 240 matches the COM240 variable set above to the simulator's end of the line.
  port.SetComNumber(240);
  // An empty answer leaves the menu answer unset.
  if (*c.menu_answer != '\0') sequence.SetMenuAnswer(c.menu_answer);
  sequence.SetImageFileSize(static_cast<std::int32_t>(std::filesystem::file_size(image)));
  sequence.OpenReceiverPort();
  // The run ends on completion or on the first error; with neither within 60 s, the simulator is
  // finished so its exit status and output can go into the failure message.
  if (!PumpUntil([&] { return sequence.Completed() || !view.errors.empty(); }, 60000)) {
    const int status = sim.Finish();
    FAIL() << "no end; log:\n" << Joined(view.log) << view.info << "\nsimulator (" << status
           << "):\n" << sim.Output();
  }
  // front() is evaluated only when the expectation fails, that is, only when errors is not empty.
  EXPECT_TRUE(view.errors.empty()) << view.errors.front();
  EXPECT_EQ(view.information, std::vector<std::string>{"Прошивка ресивера завершена успешно"});
  EXPECT_EQ(view.info, "Прошивка ресивера успешно завершена");
  EXPECT_EQ(view.log.back(), "Прошивка ресивера завершена");
  EXPECT_EQ(sim.Finish(), 0) << sim.Output();
  // The check type actually used must be the boot loader's highest: "1" where that is all it
  // knows, "3" for the boot loader that knows the CRC.
  EXPECT_NE(sim.Output().find(std::string("(block check type ") + c.loader_check + ")"),
            std::string::npos)
      << sim.Output();
  ::unsetenv("COM240");
}

// The last argument names each instance after Case::name.
INSTANTIATE_TEST_SUITE_P(
    Images, FullRecovery,
    ::testing::Values(Case{"Kernel", "kernel", "kernel_small.img", "", "1"},
                      Case{"RootFS", "rootfs", "rootfs_small.img", "3\r\n", "1"},
                      Case{"KernelWithACrcBootLoader", "kernel", "kernel_small.img", "", "3"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The simulator never answers: after a second of pumping, the poll timer must still run, no answer
// be recorded and nothing logged past the waiting line.
TEST(SilentReceiver, WakeUpPollKeepsGoingAndNothingElseHappens) {
  Simulator sim({"--silent", "--timeout", "3"});
  ASSERT_FALSE(sim.Port().empty());
  ::setenv("COM241", sim.Port().c_str(), 1);
  RecorderView view;
  TQorComPort port;
  TQorProtocol protocol;
  RecoverySequence sequence(view, port, protocol, nullptr);
  port.SetComNumber(241);
  sequence.OpenReceiverPort();
  PumpUntil([] { return false; }, 1000);
  EXPECT_TRUE(sequence.Timer1().Enabled());
  EXPECT_FALSE(sequence.ReceiverAnswered);
  EXPECT_EQ(view.log, std::vector<std::string>{"Ожидаем подключение..."});
  // Closed here because the sequence is still polling when the test ends.
  port.SetOpen(false);
  ::unsetenv("COM241");
}

TEST(LostDevice, TheSequenceStopsAndOffersToClose) {
  // The line goes away while the wizard polls for the receiver, as when the
  // adapter is pulled out.
  tools::LineOptions options;
  // The simulated line disappears 300 ms in, while the sequence is still polling.
  options.vanish_after_ms = 300;
  tools::LineSimulator line(options);
  ::setenv("COM243", line.EndA().c_str(), 1);
  RecorderView view;
  TQorComPort port;
  TQorProtocol protocol;
  RecoverySequence sequence(view, port, protocol, nullptr);
  port.SetComNumber(243);
  sequence.OpenReceiverPort();
  // A stop shows the sequence noticed; it must leave the port closed, the timer off and one error
  // naming the port.
  ASSERT_TRUE(PumpUntil([&] { return !view.stopped.empty(); }, 5000));
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(sequence.Timer1().Enabled());
  EXPECT_FALSE(sequence.Running());  // ready for another try
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("Связь с портом COM243 потеряна"), std::string::npos)
      << view.errors[0];
  // Whichever thread met the dead line first: the poll writes while the reader waits.
  EXPECT_TRUE(view.log.back() == "Device read error" || view.log.back() == "Device write error")
      << view.log.back();
  ::unsetenv("COM243");
}

TEST(BrokenUpload, NoFlashCommandAndTheErrorIsShown) {
  const std::string image = std::string(SAMPLES_DIR) + "/kernel_small.img";
  Simulator sim({"--break-upload", "--timeout", "25"});
  ASSERT_FALSE(sim.Port().empty());
  ::setenv("COM242", sim.Port().c_str(), 1);
  RecorderView view;
  view.image = image;
  TQorComPort port;
  TQorProtocol protocol;
  RecoverySequence sequence(view, port, protocol, nullptr);
  port.SetComNumber(242);
  sequence.SetImageFileSize(static_cast<std::int32_t>(std::filesystem::file_size(image)));
  sequence.OpenReceiverPort();
  // Set after the port is opened, so errors shown from then on record whether the port was still
  // open.
  view.port = &port;
  ASSERT_TRUE(PumpUntil([&] { return !view.errors.empty(); }, 30000));
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0].rfind("Ошибка передачи файла.\n\n", 0), 0u) << view.errors[0];
  // Closed before the box shows, and the status line says what happened.
  EXPECT_EQ(view.port_open_at_error, std::vector<bool>{false});
  EXPECT_EQ(view.info, "Передача файла не удалась");
  EXPECT_EQ(view.stopped, std::vector<bool>{true});
  EXPECT_FALSE(sequence.FlashStarted);
  EXPECT_NE(sim.Finish(), 0);
  EXPECT_NE(sim.Output().find("upload broken off"), std::string::npos) << sim.Output();
  ::unsetenv("COM242");
}

// The bytes of the "Receive:" blocks of a trace file, items as the trace
// writes them ("[01]" for SOH, "[20]" for a blank).
std::string ReceivedInTrace(const std::string& path) {
  // A "Receive: " line opens a block and a "Transmit: " line closes it; empty lines leave the
  // state as it is. Each line inside a block adds its text with leading blanks cut, so all blocks
  // join into one string.
  std::ifstream in(path);
  std::string all, line;
  bool receiving = false;
  while (std::getline(in, line)) {
    if (line.starts_with("Receive: ")) {
      receiving = true;
    } else if (line.empty() || line.starts_with("Transmit: ")) {
      receiving = line.empty() && receiving;
      if (line.starts_with("Transmit: ")) receiving = false;
    } else if (receiving) {
      all += line.substr(line.find_first_not_of(' '));
    }
  }
  return all;
}

// A recovery of the sequence on one COM number of this process.
struct RecoveryRun {
  // view.port is set from the start, so every error records whether the port was open.
  explicit RecoveryRun(int com_number, const std::string& image_file) {
    view.image = image_file;
    view.port = &port;
    port.SetComNumber(static_cast<std::uint16_t>(com_number));
    sequence.SetImageFileSize(static_cast<std::int32_t>(std::filesystem::file_size(image_file)));
  }
  RecorderView view;
  TQorComPort port;
  TQorProtocol protocol;
  // Declared after view, port and protocol, so those are built before the sequence takes
  // references to them.
  RecoverySequence sequence{view, port, protocol, nullptr};
};

const std::string kSmallKernel = std::string(SAMPLES_DIR) + "/kernel_small.img";

struct FirstTry {
  const char* name;
  std::vector<std::string> sim_args;
  bool cancel_while_waiting;  // else it fails by itself
};

void PrintTo(const FirstTry& t, std::ostream* out) { *out << t.name; }

class SecondRecovery : public ::testing::TestWithParam<FirstTry> {};

// The user tries again after a first recovery that went nowhere: the second
// works exactly as a first one would.
TEST_P(SecondRecovery, WorksAfterAFailedOrCancelledFirst) {
  const FirstTry& first = GetParam();
  // One run for both tries: the second uses the same sequence, port and view that the first left
  // behind.
  RecoveryRun run(244, kSmallKernel);
  {
    // The inner scope ends the first simulator before the second starts on the same COM number.
    Simulator sim(first.sim_args);
    ASSERT_FALSE(sim.Port().empty());
    ::setenv("COM244", sim.Port().c_str(), 1);
    run.sequence.OpenReceiverPort();
    if (first.cancel_while_waiting) {
      // Cancels only once the view has shown at least one second of waiting.
      ASSERT_TRUE(PumpUntil([&] { return run.view.waited >= 1; }, 5000));
      run.sequence.Cancel();
    }
    ASSERT_TRUE(PumpUntil([&] { return !run.view.stopped.empty(); }, 30000));
    // One stop, with failed true when the first try ended by itself and false when it was
    // cancelled.
    EXPECT_EQ(run.view.stopped, std::vector<bool>{!first.cancel_while_waiting});
    EXPECT_FALSE(run.port.Open());
  }
  Simulator sim({"--type", "kernel", "--expect", kSmallKernel, "--timeout", "25"});
  ASSERT_FALSE(sim.Port().empty());
  ::setenv("COM244", sim.Port().c_str(), 1);
  // The broken upload leaves its error behind; clearing it lets the checks below see only the
  // second try.
  run.view.errors.clear();
  run.sequence.OpenReceiverPort();
  ASSERT_TRUE(PumpUntil([&] { return run.sequence.Completed() || !run.view.errors.empty(); },
                        30000));
  EXPECT_TRUE(run.view.errors.empty()) << run.view.errors.front();
  EXPECT_EQ(run.view.information,
            std::vector<std::string>{"Прошивка ресивера завершена успешно"});
  EXPECT_EQ(sim.Finish(), 0) << sim.Output();
  ::unsetenv("COM244");
}

INSTANTIATE_TEST_SUITE_P(
    FirstTries, SecondRecovery,
    ::testing::Values(FirstTry{"SilentReceiverCancelled", {"--silent", "--timeout", "5"}, true},
                      FirstTry{"BrokenUpload", {"--break-upload", "--timeout", "25"}, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CancelDuringUpload, TellsTheReceiverBeforeThePortCloses) {
  // The process id keeps this trace file's name apart from those of other test runs.
  const std::string trace =
      (std::filesystem::temp_directory_path() / ("sim-cancel-" + std::to_string(::getpid()) + ".trc"))
          .string();
  Simulator sim({"--type", "kernel", "--timeout", "12", "--trace", trace});
  ASSERT_FALSE(sim.Port().empty());
  ::setenv("COM245", sim.Port().c_str(), 1);
  RecoveryRun run(245, kSmallKernel);
  run.sequence.OpenReceiverPort();
  // More than 8000 bytes sent puts the cancel in the middle of the upload.
  ASSERT_TRUE(PumpUntil([&] { return run.protocol.BytesTransferred() > 8000; }, 20000));
  run.sequence.Cancel();
  // The cancel is not immediate: the sequence reports it is cancelling until it has stopped.
  EXPECT_TRUE(run.sequence.Cancelling());
  ASSERT_TRUE(PumpUntil([&] { return !run.sequence.Running(); }, 20000));
  EXPECT_EQ(run.view.stopped, std::vector<bool>{false});
  EXPECT_TRUE(run.view.errors.empty());
  EXPECT_FALSE(run.port.Open());
  EXPECT_FALSE(run.sequence.FlashStarted);
  // Our discard packet reached the boot loader (the trace shows sequence 0,
  // a blank, as "[20]").
  EXPECT_NE(sim.Finish(), 0);
  const std::string received = ReceivedInTrace(trace);
  // Matches "[01]", "$", then either "[20]" or one other character, then "ZD"; on failure, the
  // last 400 characters received are shown.
  EXPECT_TRUE(std::regex_search(received, std::regex(R"(\[01\]\$(\[20\]|.)ZD)")))
      << received.substr(received.size() > 400 ? received.size() - 400 : 0);
  std::filesystem::remove(trace);
  ::unsetenv("COM245");
}

TEST(NoisyUpload, AsksBeforeTheFlashAndStopsWhenTheAnswerIsNo) {
  // About one packet in twenty-five sent again.
  const std::string image = std::string(SAMPLES_DIR) + "/rootfs_small.img";
  // The fixed seed makes the noise fall the same way on every run.
  Simulator sim({"--type", "rootfs", "--noise", "0.0004", "--seed", "2", "--timeout", "30"});
  ASSERT_FALSE(sim.Port().empty());
  ::setenv("COM246", sim.Port().c_str(), 1);
  RecoveryRun run(246, image);
  run.sequence.SetMenuAnswer("3\r\n");
  // The answer to the flash question is no.
  run.view.flash_anyway = false;
  run.sequence.OpenReceiverPort();
  ASSERT_TRUE(PumpUntil([&] { return !run.view.stopped.empty() || run.sequence.Completed(); },
                        40000))
      << Joined(run.view.log) << run.view.info;
  ASSERT_EQ(run.view.questions.size(), 1u) << Joined(run.view.log);
  EXPECT_NE(run.view.questions[0].find("Линия передачи зашумлена"), std::string::npos);
  // The question must come from enough retries: the errors times kPacketsPerAllowedRetry must
  // exceed the number of blocks in the image, its file size divided by the block size.
  EXPECT_GT(run.protocol.TotalErrors() * RecoverySequence::kPacketsPerAllowedRetry,
            static_cast<std::int32_t>(std::filesystem::file_size(image)) /
                run.protocol.BlockSize());
  // Refusing counts as a failed stop, with one error shown and no flash started.
  EXPECT_EQ(run.view.stopped, std::vector<bool>{true});
  ASSERT_EQ(run.view.errors.size(), 1u);
  EXPECT_NE(run.view.errors[0].find("линия передачи зашумлена"), std::string::npos);
  EXPECT_FALSE(run.sequence.FlashStarted);
  EXPECT_EQ(run.view.info, "Запись во Flash не выполнена");
  ::unsetenv("COM246");
}

}  // namespace
}  // namespace qor::app
