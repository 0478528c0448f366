#pragma once
#include <string>

namespace qor::app {

// Choices the window opens with, from the command line; the user still
// presses the buttons.
struct WizardStart {
  std::string port;      // "COM3"; empty: the list's first port
  std::string type;      // "kernel" or "rootfs"; empty: the kernel, as the window starts
  std::string image;     // an image file to check and fill in; empty: none
  std::string language;  // "ru" or "en"; empty: from the system's locale
};

// Starts the windowed program: the wizard window until it is closed. Returns
// the program's exit code.
int RunWizard(int argc, char** argv, const WizardStart& start);

}  // namespace qor::app
