#pragma once
#include <string>

namespace qor::app {

// Why the window could not be shown, or empty when a display is there to show
// it on. Asked before Qt starts, which would abort the program without one.
std::string MissingDisplayReason();

}  // namespace qor::app
