// stellixup's command line: images refused before the port opens, time values
// that make no sense, no display, and the flash gate of the headless mode.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qor::testing {
namespace {

struct Result {
  int status = -1;
  std::string output;
};

// Runs a shell command line; its exit status and everything it printed.
Result RunCommand(const std::string& command) {
  Result r;
  std::FILE* out = ::popen((command + " 2>&1").c_str(), "r");
  if (out == nullptr) return r;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) r.output += buffer;
  const int status = ::pclose(out);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class ImageFiles : public ::testing::Test {
 protected:
  ImageFiles() : dir_(std::filesystem::temp_directory_path() /
                      ("stellixup-cli-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ImageFiles() override { std::filesystem::remove_all(dir_); }
  std::string File(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

struct Refusal {
  const char* name;
  std::string bytes;
  const char* type;
  const char* word;
};

TEST_F(ImageFiles, HeadlessRefusesAnImageOfTheWrongKindBeforeThePortOpens) {
  const Refusal refusals[] = {
      {"empty", "", "kernel", "KERNEL"},
      {"wrong signature", std::string("\x00\x52\x50\x4F\x01 rest", 10), "kernel", "KERNEL"},
      {"rootfs as kernel", std::string("\x28\xCD\x3D\x45\x00 rest", 10), "kernel", "KERNEL"},
      {"kernel as rootfs", std::string("\x00\x52\x50\x4F\x00 rest", 10), "rootfs", "RootFS"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const std::string image = File("image.bin", r.bytes);
    // The port does not exist: a run that got as far as the port would say so.
    const Result result = RunCommand(std::string(STELLIXUP_PATH) + " --headless --port /nonexistent/tty --type " +
                              r.type + " " + Quoted(image));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(result.output,
              "Error: Файл \"" + image + "\" не является файлом " + r.word + "\n");
  }
}

TEST(StellixupOptions, TimeValuesThatAreNoNumberOfSecondsAreRefused) {
  for (const char* value : {"nan", "-1", "4294967.5", "inf", "-0.5"}) {
    const Result result = RunCommand(std::string(STELLIXUP_PATH) + " --headless --port COM1 --timeout " +
                              value + " " + SAMPLES_DIR + "/kernel_small.img");
    EXPECT_EQ(result.status, 2) << value << ": " << result.output;
    EXPECT_NE(result.output.find("--timeout"), std::string::npos) << result.output;
  }
}

TEST(StellixupOptions, WithoutADisplayTheWindowSaysWhatItNeeds) {
  const Result result = RunCommand(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                            STELLIXUP_PATH);
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("needs a display"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("--headless"), std::string::npos) << result.output;
  // A display that does not answer is no display either.
  const Result dead = RunCommand(std::string("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4093 ") +
                          STELLIXUP_PATH);
  EXPECT_EQ(dead.status, 2) << dead.output;
}

// A receiver on a line that flips bits: the upload needs many retransmissions,
// and the headless mode does not flash what it sent without --force-flash.
TEST(StellixupHeadless, NoisyUploadIsNotFlashedWithoutForceFlash) {
  std::FILE* sim = ::popen((std::string(STELLIX_SIM_PATH) +
                            " --type rootfs --noise 0.0004 --seed 2 --timeout 30 2>&1")
                               .c_str(),
                           "r");
  ASSERT_NE(sim, nullptr);
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, sim), nullptr);
  std::string port = line;
  ASSERT_EQ(port.rfind("PORT ", 0), 0u) << port;
  port = port.substr(5, port.find_last_not_of("\r\n") - 4);
  const Result result =
      RunCommand(std::string(STELLIXUP_PATH) + " --headless --timeout 60 --type rootfs --port " +
                 port + " " + SAMPLES_DIR + "/rootfs_small.img");
  while (std::fgets(line, sizeof line, sim) != nullptr) {
  }
  ::pclose(sim);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("Линия передачи зашумлена"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("--force-flash not given"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Перенос файла во Flash"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace qor::testing
