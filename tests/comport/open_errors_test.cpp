// Why a port does not open, told apart at every layer: missing (-2, the com
// port's -2001), held by another program (-2008), and not permitted to this
// user (-5, "File access denied", with advice naming the device's group).
// Root opens anything, so a root test drops to the "nobody" user in a child
// process for the last case.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "comm/comport/com_port.hpp"
#include "comm/device/device_open.hpp"
#include "comm/device/port_access.hpp"
#include "comm/device/port_available.hpp"
#include "comm/device/posix_dispatcher.hpp"
#include "comm/errors/check_result.hpp"
#include "tests/device/pty_pair.hpp"

namespace qor::testing {
namespace {

constexpr int kNumber = 211;  // the port table entry the tests map

// What opening one device gave at each layer.
struct OpenResults {
  std::int32_t device = 0;      // the device layer's open
  std::int32_t dispatcher = 0;  // the dispatcher's OpenPort
  std::int32_t com_port = 0;    // the code of what the com port's open raised
  bool available = false;       // offered in the port dialog
  char message[64] = {};        // the text of what the com port raised
};

OpenResults OpenEveryWay(const std::string& path) {
  OpenResults r;
  const device::TOpenedDevice opened = device::OpenSerialDevice(path);
  r.device = opened.Fd < 0 ? opened.Fd : 0;
  if (opened.Fd >= 0) device::CloseSerialDevice(opened);
  TQorPosixDispatcher dispatcher(nullptr);
  r.dispatcher = dispatcher.OpenPort(path, 115200, 0, 8, 1, 4096, 4096, 0);
  if (r.dispatcher >= 0) dispatcher.ClosePort();
  TQorComPort port;
  port.SetComNumber(kNumber);
  try {
    port.SetOpen(true);
    port.SetOpen(false);
  } catch (const std::exception& e) {
    r.com_port = ErrorCodeOf(e);
    std::strncpy(r.message, e.what(), sizeof r.message - 1);
  }
  r.available = PortAvailable(kNumber);
  return r;
}

// "COM211" stands for path while the object lives.
class Mapping {
 public:
  explicit Mapping(const std::string& path) { ::setenv(kName, path.c_str(), 1); }
  ~Mapping() { ::unsetenv(kName); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

 private:
  static constexpr const char* kName = "COM211";
};

// Opens path in a child process that may not: the device's mode is taken
// away, and a child of root becomes "nobody" first. A text says why the test
// cannot run where no such user can be had.
std::variant<OpenResults, std::string> OpenWithoutPermission(const std::string& path) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return "cannot stat " + path;
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  ::chmod(path.c_str(), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const bool root = ::geteuid() == 0;
    const bool dropped =
        !root || (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0);
    if (dropped) {
      const OpenResults results = OpenEveryWay(path);
      [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &results, sizeof results);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  OpenResults results;
  const ssize_t got = child > 0 ? ::read(pipe_fds[0], &results, sizeof results) : -1;
  ::close(pipe_fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  ::chmod(path.c_str(), before.st_mode & 07777);
  if (got != static_cast<ssize_t>(sizeof results)) {
    return "running as root, and no child could become the user \"nobody\" (" +
           std::to_string(uid) + ")";
  }
  return results;
}

TEST(OpenErrors, AMissingPortIsNotFound) {
  Mapping mapping("/dev/no-such-serial-device");
  const OpenResults r = OpenEveryWay("/dev/no-such-serial-device");
  EXPECT_EQ(r.device, -2);
  EXPECT_EQ(r.dispatcher, -2);
  EXPECT_EQ(r.com_port, -2001);
  EXPECT_STREQ(r.message, "ie_BadId - Specified comport doesn't exist");
  EXPECT_FALSE(r.available);
}

TEST(OpenErrors, APortHeldElsewhereIsAlreadyOpen) {
  PtyPair pty;
  Mapping mapping(pty.Path());
  TQorPosixDispatcher holder(nullptr);
  ASSERT_EQ(holder.OpenPort(pty.Path(), 115200, 0, 8, 1, 4096, 4096, 0), 0);
  const OpenResults r = OpenEveryWay(pty.Path());
  EXPECT_EQ(r.device, -2008);
  EXPECT_EQ(r.dispatcher, -2008);
  EXPECT_EQ(r.com_port, -2008);
  EXPECT_STREQ(r.message, "ie_Open - device already open");
  EXPECT_TRUE(r.available);
  holder.ClosePort();
}

TEST(OpenErrors, APortThisUserMayNotOpenIsAccessDeniedWithAdvice) {
  PtyPair pty;
  Mapping mapping(pty.Path());
  const auto outcome = OpenWithoutPermission(pty.Path());
  if (const auto* why = std::get_if<std::string>(&outcome)) GTEST_SKIP() << *why;
  const OpenResults& r = std::get<OpenResults>(outcome);
  EXPECT_EQ(r.device, -5);
  EXPECT_EQ(r.dispatcher, -5);
  EXPECT_EQ(r.com_port, -5);
  EXPECT_STREQ(r.message, "File access denied");
  EXPECT_TRUE(r.available);  // it exists: choosing it tells why it does not open
  // The port opens again once the permission is back.
  EXPECT_EQ(OpenEveryWay(pty.Path()).com_port, 0);

  const std::string group = DeviceGroup(pty.Path());
  const std::string advice = OpenFailureAdvice(-5, pty.Path());
  EXPECT_NE(advice.find(pty.Path()), std::string::npos) << advice;
  EXPECT_NE(advice.find("sudo usermod -aG " + group + " $USER"), std::string::npos) << advice;
  EXPECT_NE(advice.find("log out and in again"), std::string::npos) << advice;
  for (const std::int32_t other : {-2, -2001, -2008, 0}) {
    EXPECT_EQ(OpenFailureAdvice(other, pty.Path()), "") << other;
  }
}

// The group to join is the device's own, and dialout where the device's
// group says nothing (root's, or no device at all).
TEST(OpenErrors, TheGroupToJoinIsTheDevicesOwn) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("group-" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  const char* path = file.c_str();
  // Neither dialout nor root's, so that the answer cannot be the fallback.
  bool named = false;
  for (const char* name : {"tty", "users", "nogroup"}) {
    const group* g = ::getgrnam(name);
    if (g != nullptr && g->gr_gid != 0 && ::chown(path, static_cast<uid_t>(-1), g->gr_gid) == 0) {
      EXPECT_EQ(DeviceGroup(path), name);
      named = true;
      break;
    }
  }
  if (!named) {
    const std::string own = ::getgrgid(::getegid())->gr_name;
    EXPECT_EQ(DeviceGroup(path), ::getegid() == 0 ? "dialout" : own);
  }
  if (::chown(path, static_cast<uid_t>(-1), 0) == 0) {
    EXPECT_EQ(DeviceGroup(path), "dialout");
  }
  EXPECT_EQ(DeviceGroup("/dev/no-such-serial-device"), "dialout");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qor::testing
