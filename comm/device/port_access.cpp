/*
 * Builds the advice shown when opening a serial port is refused for lack of permission. It reads
 * the device's owning group through stat and getgrgid_r, falls back to dialout, and for a COM
 * number first turns it into a path through the port table.
 */
#include "comm/device/port_access.hpp"

#include <grp.h>
#include <sys/stat.h>

#include <vector>

#include "comm/device/port_table.hpp"
#include "comm/errors/check_result.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor {

namespace {

// The name of the group that owns the device; empty when it cannot be told or
// is root's (joining root's group is no advice).
std::string OwnerGroup(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || info.st_gid == 0) return {};
  group entry{};
  group* owner = nullptr;
  // Any getgrgid_r failure, including a 4096-byte buffer too small for the group entry, yields
  // empty with no retry.
  std::vector<char> names(4096);
  if (::getgrgid_r(info.st_gid, &entry, names.data(), names.size(), &owner) != 0 ||
      owner == nullptr) {
    return {};
  }
  return owner->gr_name;
}

}  // namespace

std::string DeviceGroup(const std::string& path) {
  const std::string owner = OwnerGroup(path);
  return owner.empty() ? "dialout" : owner;
}

std::string OpenFailureAdvice(std::int32_t code, const std::string& path) {
  if (code != ecAccessDenied) return {};
  const std::string owner = OwnerGroup(path);
  const std::string group = owner.empty() ? "dialout" : owner;
  return "this user may not open " + (path.empty() ? std::string("the port") : path) +
         ": join the group " +
         (owner.empty() ? "that serial devices belong to, usually dialout"
                        : group + " that owns it") +
         " (sudo usermod -aG " + group + " $USER), then log out and in again";
}

// A number the table cannot resolve gives an empty path, which the message then words as the port.
std::string OpenFailureAdvice(const std::exception& e, std::int32_t port_number) {
  return OpenFailureAdvice(ErrorCodeOf(e), ResolveSerialPort("COM" + std::to_string(port_number)));
}

}  // namespace qor
