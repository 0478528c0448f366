/*
 * Entry point of the wizard tests. It selects Qt's offscreen platform unless one is already set
 * and sends XDG settings and data to a temporary folder for this process. It then runs every test
 * with one QApplication, the wizard fonts and a message pump alive, and deletes that folder
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/wizard/message_pump.hpp"
#include "app/wizard/wizard_fonts.hpp"
#include "comm/platform/message_queue.hpp"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings and saved logs go to a folder of this run, not the user's.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("wizard-home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  qor::platform::SetMainThread();
  int code = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName("StellixUp");
    QApplication::setOrganizationName("StellixUp");
    qor::app::LoadWizardFonts();
    qor::app::TMessagePump pump;
    ::testing::InitGoogleTest(&argc, argv);
    code = RUN_ALL_TESTS();
  }
  // This runs after the block above, so the pump and the application are already destroyed when
  // their folder is removed.
  std::filesystem::remove_all(home);
  return code;
}
