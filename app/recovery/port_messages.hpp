#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace qor::app {

// What to tell the user when the port named port_name (as the list shows it,
// "COM3") cannot be opened: the cause in words and what to do. device is the
// path the port stands for, empty when unknown.
std::string PortOpenAdvice(const std::string& port_name, const std::string& device,
                           std::int32_t code);

// pattern with %1, %2, ... replaced by the arguments in order.
std::string Substitute(std::string pattern, std::initializer_list<std::string> arguments);

}  // namespace qor::app
