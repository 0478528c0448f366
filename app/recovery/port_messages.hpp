#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace qor::app {

// The library's code carried by an exception it raised (EQORException, or the
// runtime's input/output error); 0 for any other exception.
std::int32_t ErrorCodeOf(const std::exception_ptr& error);

// What to tell the user when the port named port_name (as the list shows it,
// "COM3") cannot be opened: the cause in words and what to do. device is the
// path the port stands for, empty when unknown.
std::string PortOpenAdvice(const std::string& port_name, const std::string& device,
                           std::int32_t code);

// The group that owns a device file, "dialout" when it cannot be told.
std::string DeviceGroup(const std::string& device);

// pattern with %1, %2, ... replaced by the arguments in order.
std::string Substitute(std::string pattern, std::initializer_list<std::string> arguments);

}  // namespace qor::app
