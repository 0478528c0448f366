#pragma once
// What to tell a user whose open of a serial port failed for lack of
// permission: serial devices belong to a group (usually dialout), and a user
// joins it and logs in again.
#include <cstdint>
#include <exception>
#include <string>

namespace qor {

// The group that owns the device at path: the one a user joins to open it.
// "dialout", where serial devices usually belong, when it cannot be told or
// is root's own.
std::string DeviceGroup(const std::string& path);

// For the code of a failed open: the advice when it is -5 (this user may not
// open the device at path), naming the device's group; empty for any other.
std::string OpenFailureAdvice(std::int32_t code, const std::string& path);

// The same for the exception an open of port COMn raised.
std::string OpenFailureAdvice(const std::exception& e, std::int32_t port_number);

}  // namespace qor
