// The port table over a made-up machine: sysfs, /dev, by-id links, environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <stdlib.h>

#include "comm/device/port_table.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway directory tree that stands in for sysfs, /dev and /dev/serial/by-id, and
// removes all of it on destruction; copying is deleted because two copies would both remove the
// same tree.
class FakeMachine {
 public:
  FakeMachine() {
    char dir[] = "/tmp/ports-XXXXXX";
    // mkdtemp fills in the XXXXXX of dir in place and returns dir itself, so root_ must copy it
    // into a path before dir goes out of scope.
    root_ = mkdtemp(dir);
    fs::create_directories(root_ / "sys");
    // Made up front so that LinkById can add links without creating folders.
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
  }
  ~FakeMachine() { fs::remove_all(root_); }
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  // A tty as the kernel lists it; uart_type is the "type" attribute of ttyS.
  void AddTty(const std::string& name, bool has_device = true,
              std::optional<int> uart_type = std::nullopt) {
    fs::create_directories(root_ / "sys" / name);
    // The device subfolder is what tells a tty with hardware behind it apart from a virtual one
    // such as tty1.
    if (has_device) fs::create_directories(root_ / "sys" / name / "device");
    if (uart_type) std::ofstream(root_ / "sys" / name / "type") << *uart_type << "\n";
    // The /dev node is a one-byte regular file, not a real tty.
    std::ofstream(root_ / "dev" / name).put('\0');
  }
  void RemoveTty(const std::string& name) {
    fs::remove_all(root_ / "sys" / name);
    fs::remove(root_ / "dev" / name);
  }
  void LinkById(const std::string& by_id, const std::string& tty) {
    // create_symlink will not replace an existing link, so relinking a name to a new tty (ttyUSB0,
    // then ttyUSB3) removes the old link first.
    fs::remove(root_ / "dev" / "serial" / "by-id" / by_id);
    // The target is relative to the by-id folder: "../../ttyUSB0" climbs out of serial/by-id into
    // dev.
    fs::create_symlink("../../" + tty, root_ / "dev" / "serial" / "by-id" / by_id);
  }

  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }
  std::string ById(const std::string& name) const {
    return (root_ / "dev" / "serial" / "by-id" / name).string();
  }
  // A file below the made-up root: sysfs attributes, udev database entries.
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }
  // The fields are filled in declaration order: sysfs, dev, by-id, environment entries as
  // "NAME=value" strings, and the udev database folder.
  TPortSources Sources(std::vector<std::string> environment = {}) const {
    return {root_ / "sys", root_ / "dev", root_ / "dev" / "serial" / "by-id",
            std::move(environment), root_ / "udev"};
  }

 private:
  fs::path root_;
};

// Gives the number of the first port whose path matches exactly, or nullopt if none does; a port
// known by a by-id link must be looked up by the link's path.
std::optional<std::int32_t> NumberOf(const std::vector<TSerialPort>& ports,
                                     const std::string& path) {
  for (const TSerialPort& p : ports) {
    if (p.Path == path) return p.Number;
  }
  return std::nullopt;
}

constexpr char kFtdi[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

TEST(PortTable, ListsUartsByTheirIndexAndAdaptersByName) {
  FakeMachine m;
  // Of the seven ttys only three are expected: ttyS1 (type 0), ttyS2 (no type) and tty1 (no device
  // folder) drop out, and ttyS0 takes number 1 from its index 0.
  m.AddTty("ttyS0", true, 4);   // a 16550A
  m.AddTty("ttyS1", true, 0);   // a slot without a UART
  m.AddTty("ttyS2", true);      // no type attribute, and its node is no tty
  m.AddTty("tty1", false);      // a virtual console
  m.AddTty("ttyUSB0");
  m.LinkById(kFtdi, "ttyUSB0");
  m.AddTty("ttyACM0");

  const auto ports = ListSerialPorts(m.Sources());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports.front(), (TSerialPort{1, m.Dev("ttyS0")}));
  const auto usb = NumberOf(ports, m.ById(kFtdi));
  const auto acm = NumberOf(ports, m.Dev("ttyACM0"));
  ASSERT_TRUE(usb && acm);
  EXPECT_GE(*usb, 10);
  EXPECT_LE(*usb, 50);
  EXPECT_GE(*acm, 10);
  EXPECT_LE(*acm, 50);
}

// The by-id name is what an adapter keeps across unplugging, so its number is expected to stay the
// same under a new kernel name and with the other adapter gone.
TEST(PortTable, AnAdapterKeepsItsNumberWhenRenumberedOrAlone) {
  FakeMachine m;
  m.AddTty("ttyUSB0");
  m.LinkById(kFtdi, "ttyUSB0");
  m.AddTty("ttyUSB1");
  m.LinkById("usb-Prolific_PL2303-if00-port0", "ttyUSB1");
  const auto number = NumberOf(ListSerialPorts(m.Sources()), m.ById(kFtdi));
  ASSERT_TRUE(number);

  // Unplugged and back as ttyUSB3, with the other adapter gone.
  m.RemoveTty("ttyUSB0");
  m.RemoveTty("ttyUSB1");
  m.AddTty("ttyUSB3");
  m.LinkById(kFtdi, "ttyUSB3");
  EXPECT_EQ(NumberOf(ListSerialPorts(m.Sources()), m.ById(kFtdi)), number);
}

TEST(PortTable, EnvironmentEntriesComeFirst) {
  FakeMachine m;
  m.AddTty("ttyS0", true, 4);
  m.AddTty("ttyACM0");
  // Only COM1 and COM5 are expected to count: COM0, COM07, COM300, COMX, an empty COM2 and PATH
  // are all dropped, and COM1 takes ttyS0's own number.
  const auto ports = ListSerialPorts(m.Sources({
      "COM1=/dev/pts/9",
      "COM5=" + m.Dev("ttyACM0"),
      "COM0=/dev/pts/1", "COM07=/dev/pts/1", "COM300=/dev/pts/1", "COMX=/dev/pts/1",
      "COM2=", "PATH=/bin",
  }));
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0], (TSerialPort{1, "/dev/pts/9"}));
  EXPECT_EQ(ports[1], (TSerialPort{5, m.Dev("ttyACM0")}));  // listed once, as asked
  EXPECT_EQ(ports[2].Path, m.Dev("ttyS0"));                // its own number was taken
  EXPECT_GE(ports[2].Number, 10);
}

TEST(PortTable, DescriptionsSayWhatEachPortIs) {
  FakeMachine m;
  m.AddTty("ttyS0", true, 4);
  m.AddTty("ttyUSB0");
  m.LinkById(kFtdi, "ttyUSB0");
  // The udev entry is named c<major>:<minor>, so the path needs the sysfs dev attribute;
  // ID_MODEL's underscores come back as spaces.
  m.Write("sys/ttyUSB0/dev", "188:0\n");  // udev knows it by its device numbers
  m.Write("udev/c188:0", "I:123\nE:ID_MODEL=FT232R_USB_UART\nE:ID_VENDOR=FTDI\n");
  m.AddTty("ttyACM0");
  m.Write("sys/ttyACM0/device/product", "Uno R3\n");  // no udev: sysfs's product
  m.AddTty("ttyUSB1");                                  // neither
  const auto sources = m.Sources({"COM7=/dev/pts/3"});
  const auto ports = ListSerialPorts(sources);
  ASSERT_EQ(ports.size(), 5u);
  // Records a failure and returns an empty description when the port was not listed, so the loop
  // below still runs.
  const auto describe = [&](const std::string& path) {
    for (const TSerialPort& p : ports) {
      if (p.Path == path) return DescribeSerialPort(p, sources);
    }
    ADD_FAILURE() << path;
    return TPortDescription{};
  };
  const struct {
    std::string path;
    TPortKind kind;
    std::string model, device;
  } cases[] = {
      {m.Dev("ttyS0"), TPortKind::BuiltIn, "", m.Dev("ttyS0")},
      // The by-id link is shown as the kernel's name for it.
      {m.ById(kFtdi), TPortKind::UsbSerial, "FT232R USB UART", m.Dev("ttyUSB0")},
      {m.Dev("ttyACM0"), TPortKind::UsbModem, "Uno R3", m.Dev("ttyACM0")},
      {m.Dev("ttyUSB1"), TPortKind::UsbSerial, "", m.Dev("ttyUSB1")},
      {"/dev/pts/3", TPortKind::Environment, "", "/dev/pts/3"},
  };
  for (const auto& c : cases) {
    const TPortDescription d = describe(c.path);
    EXPECT_EQ(d.Kind, c.kind) << c.path;
    EXPECT_EQ(d.Model, c.model) << c.path;
    EXPECT_EQ(d.Device, c.device) << c.path;
  }
}

TEST(PortTable, APortResolvesByAnyOfItsSpellings) {
  FakeMachine m;
  m.AddTty("ttyACM0");
  m.AddTty("ttyS0", true, 4);  // COM1 by its own rule
  const auto sources = m.Sources({"COM5=/dev/pts/7", "COM1=/dev/pts/8"});
  const struct {
    const char* port;
    std::string path;
  } cases[] = {
      {"COM5", "/dev/pts/7"}, {"com5", "/dev/pts/7"}, {"\\\\.\\COM5", "/dev/pts/7"},
      {"5", "/dev/pts/7"},    {"COM6", ""},           {"COM", ""},
      {"COM5x", ""},          {"", ""},               {"/dev/pts/7", ""},
      {"COM1", "/dev/pts/8"},  // the environment wins over the UART
  };
  // Each failure is tagged with the name that was tried.
  for (const auto& c : cases) EXPECT_EQ(ResolveSerialPort(c.port, sources), c.path) << c.port;
}

}  // namespace
}  // namespace qor::testing
