// A whole headless recovery against the receiver simulator, on a line paced
// at 115200 baud with 1 ms latency each way, timed per phase: wake-up and
// menus, upload, flash; with the upload's packets, retransmissions and
// efficiency seen on the line. Then the same file uploaded by qorxfer and by
// C-Kermit to a C-Kermit receiver with 80-byte packets and check type 1, in
// alternating runs: the medians and their ratio.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/protocols/kermit/wire_packets.hpp"
#include "tests/reliability/transfer_run.hpp"
#include "cli/command_line.hpp"
#include "tools/linesim/line_simulator.hpp"

namespace {

using namespace qor::testing;
using Clock = std::chrono::steady_clock;

constexpr double kLineBytesPerSecond = 11520;  // 115200 baud, 10 bits a byte
constexpr int kRecoveryLimitSeconds = 600;

// The lines of the recovery's log that end its phases.
const char kMenusDone[] = "Вход в загрузчик выполнен";
const char kUploadDone[] = "Загрузка файла завершена";
const char kFlashDone[] = "Information:";

// What the recovery's sender put on the line: Kermit packets, and those sent
// again (the same type and number as the one before).
class UploadTally {
 public:
  void Add(const char* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    reader_.Add(bytes, n);
    WirePacket p;
    while (reader_.Next(p)) {
      ++packets_;
      if (p.type == last_type_ && p.seq == last_seq_) ++retransmissions_;
      if (p.type == 'D') ++data_packets_;
      last_type_ = p.type;
      last_seq_ = p.seq;
    }
  }
  int Packets() const { return packets_; }
  int DataPackets() const { return data_packets_; }
  int Retransmissions() const { return retransmissions_; }

 private:
  std::mutex mutex_;
  FrameReader reader_;
  char last_type_ = 0;
  int last_seq_ = -1;
  int packets_ = 0;
  int data_packets_ = 0;
  int retransmissions_ = 0;
};

// A program whose standard output is read line by line, each line stamped
// with the time it came.
class Program {
 public:
  explicit Program(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::close(fds[0]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line and when it came; false at the end of the output.
  bool Next(std::string& line, Clock::time_point& when) {
    char buffer[1024];
    if (out_ == nullptr || std::fgets(buffer, sizeof buffer, out_) == nullptr) return false;
    when = Clock::now();
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }
  int Wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

struct Paths {
  std::string stellixup = STELLIXUP_PATH;
  std::string simulator = STELLIX_SIM_PATH;
};

struct Recovery {
  bool ok = false;
  double menus = 0, upload = 0, flash = 0;  // seconds, each from the end of the one before
  int packets = 0, data_packets = 0, retransmissions = 0;
  double efficiency = 0;  // file bytes per second of the upload over the line's rate
};

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

Recovery RunRecovery(const Paths& paths, const std::string& image, std::size_t size,
                     const std::vector<std::string>& sim_options) {
  UploadTally tally;
  qor::tools::LineOptions options;
  options.baud = 115200;
  options.latency_ms = 1;
  // Our program has end B: what it writes goes from B to A.
  options.tap = [&tally](int direction, const char* bytes, std::size_t n) {
    if (direction == 1) tally.Add(bytes, n);
  };
  qor::tools::LineSimulator line(options);
  std::vector<std::string> sim_argv = {paths.simulator, "--port", line.EndA(), "--type", "kernel",
                                       "--expect", image, "--linger", "200"};
  sim_argv.insert(sim_argv.end(), sim_options.begin(), sim_options.end());
  Program sim(sim_argv);
  // The simulator opens its end before the wizard starts to poll.
  usleep(300000);
  const Clock::time_point start = Clock::now();
  Program ours({paths.stellixup, "--headless", "--port", line.EndB(), "--image", image, "--type",
                "kernel", "--timeout", std::to_string(kRecoveryLimitSeconds)});
  Recovery r;
  Clock::time_point menus{}, upload{}, flash{};
  std::string text;
  Clock::time_point when;
  while (ours.Next(text, when)) {
    if (text.find(kMenusDone) != std::string::npos) menus = when;
    if (text.find(kUploadDone) != std::string::npos) upload = when;
    if (text.find(kFlashDone) != std::string::npos) flash = when;
  }
  const int status = ours.Wait();
  const int sim_status = sim.Wait();
  line.Stop();
  r.ok = status == 0 && sim_status == 0 && flash != Clock::time_point{};
  if (!r.ok) {
    std::fprintf(stderr, "a recovery failed: stellixup %d, simulator %d\n", status, sim_status);
    return r;
  }
  r.menus = Seconds(start, menus);
  r.upload = Seconds(menus, upload);
  r.flash = Seconds(upload, flash);
  r.packets = tally.Packets();
  r.data_packets = tally.DataPackets();
  r.retransmissions = tally.Retransmissions();
  r.efficiency = static_cast<double>(size) / r.upload / kLineBytesPerSecond;
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The whole file, with the kernel image's signature in front.
std::string KernelImage(std::size_t size) {
  std::string image = std::string("\x00\x52\x50\x4F\x00", 5) + RandomBytes(size - 5, 11, false);
  return image;
}

void RecoveryRows(const Paths& paths, const std::string& image, std::size_t size, int repeat,
                  const std::vector<std::string>& sim_options, const char* title) {
  std::printf("\n%s\n", title);
  std::printf("%-4s %9s %9s %9s %9s %8s %8s %8s %7s\n", "run", "menus s", "upload s", "flash s",
              "total s", "packets", "data", "resent", "eff %");
  std::vector<double> menus, upload, flash, total;
  for (int i = 0; i < repeat; ++i) {
    const Recovery r = RunRecovery(paths, image, size, sim_options);
    if (!r.ok) {
      std::printf("%-4d failed\n", i + 1);
      continue;
    }
    const double all = r.menus + r.upload + r.flash;
    std::printf("%-4d %9.2f %9.2f %9.2f %9.2f %8d %8d %8d %6.1f%%\n", i + 1, r.menus, r.upload,
                r.flash, all, r.packets, r.data_packets, r.retransmissions, 100 * r.efficiency);
    std::fflush(stdout);
    menus.push_back(r.menus);
    upload.push_back(r.upload);
    flash.push_back(r.flash);
    total.push_back(all);
  }
  std::printf("%-4s %9.2f %9.2f %9.2f %9.2f\n", "med", Median(menus), Median(upload),
              Median(flash), Median(total));
}

// qorxfer and C-Kermit, each sending the file to C-Kermit receiving with
// 80-byte packets and check type 1, taking turns.
void UploadComparison(const std::string& content, int repeat) {
  std::printf("\nupload of %zu bytes to C-Kermit (80-byte packets, check 1), 115200 baud, "
              "1 ms latency each way\n",
              content.size());
  std::printf("%-4s %10s %10s %7s\n", "run", "qorxfer s", "kermit s", "ratio");
  std::vector<double> ours, peer;
  for (int i = 0; i < repeat; ++i) {
    TransferSetup setup;
    setup.program = &WizardKermitProgram();
    setup.line.baud = 115200;
    setup.line.latency_ms = 1;
    setup.content = content;
    setup.limit_ms = 600000;
    setup.receiver_first = true;
    setup.receiver = End::Peer;
    double times[2] = {0, 0};
    bool ok = true;
    // The first of the pair alternates, so that a slower spell falls on both.
    for (int k = 0; k < 2; ++k) {
      const bool our_turn = (i + k) % 2 == 0;
      setup.sender = our_turn ? End::Ours : End::Peer;
      const TransferResult r = RunTransfer(setup);
      ok = ok && r.Succeeded() && r.identical;
      times[our_turn ? 0 : 1] = r.seconds;
    }
    if (!ok) {
      std::printf("%-4d a transfer failed\n", i + 1);
      continue;
    }
    ours.push_back(times[0]);
    peer.push_back(times[1]);
    std::printf("%-4d %10.2f %10.2f %7.3f\n", i + 1, times[0], times[1], times[0] / times[1]);
    std::fflush(stdout);
  }
  const double a = Median(ours), b = Median(peer);
  std::printf("%-4s %10.2f %10.2f %7.3f\n", "med", a, b, b > 0 ? a / b : 0);
}

}  // namespace

int main(int argc, char** argv) {
  qor::cli::CommandLine app{"recovery_bench", "A whole recovery, timed per phase, and its upload against C-Kermit's."};
  std::uint32_t size = 200000;
  int repeat = 3;
  int upload_repeat = 5;
  Paths paths;
  bool skip_recovery = false, skip_upload = false, early_receive = false;
  app.Add("--size", size, "Bytes of the kernel image").ShowDefault();
  app.Add("--repeat", repeat, "Whole recoveries").Range(1, 50).ShowDefault();
  app.Add("--upload-repeat", upload_repeat, "Pairs of uploads to C-Kermit").Range(1, 50).ShowDefault();
  app.Add("--stellixup", paths.stellixup, "The program to time (another build, say)").Value("FILE");
  app.Add("--simulator", paths.simulator, "The receiver simulator").Value("FILE");
  app.Flag("--also-early-receive", early_receive,
           "Also time recoveries against a simulator that receives at once (no ready line)");
  app.Flag("--no-recovery", skip_recovery, "Skip the whole recoveries");
  app.Flag("--no-upload", skip_upload, "Skip the upload comparison");
  if (const auto exit = app.Parse(argc, argv)) return *exit;

  TempDir dir;
  const std::string content = KernelImage(size);
  const std::string image = dir.Write("kernel.img", content);
  if (!skip_recovery) {
    RecoveryRows(paths, image, size, repeat, {},
                 "whole headless recovery against the receiver simulator (ready line, then its "
                 "receive 100 ms later), 115200 baud, 1 ms latency each way");
    if (early_receive) {
      RecoveryRows(paths, image, size, repeat, {"--receive-at-once"},
                   "the same against a simulator that receives at once");
    }
  }
  if (!skip_upload) UploadComparison(content, upload_repeat);
  return 0;
}
