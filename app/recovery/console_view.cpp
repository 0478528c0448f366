/*
 * Prints the recovery on the console. ShowError and ShowInformation post the quit codes 1 and 0
 * that end RunHeadlessRecovery's message loop.
 */
#include "app/recovery/console_view.hpp"

#include "comm/platform/message_queue.hpp"

namespace qor::app {

void ConsoleView::Log(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void ConsoleView::SetInfo(const std::string& text) {
  // A repeated status is not printed again.
  if (text == last_info_) return;
  last_info_ = text;
  std::fprintf(stderr, "  [%d/%d] %s\n", progress_, progress_max_, text.c_str());
}

void ConsoleView::ShowError(const std::string& text) {
  std::printf("Error: %s\n", text.c_str());
  std::fflush(stdout);
  platform::PostQuitMessage(1);
}

void ConsoleView::ShowInformation(const std::string& text) {
  std::printf("Information: %s\n", text.c_str());
  std::fflush(stdout);
  platform::PostQuitMessage(0);
}

bool ConsoleView::ConfirmFlash(const std::string& question) {
  // Answers from --force-flash without waiting for input.
  std::printf("%s %s\n", question.c_str(), force_flash_ ? "--force-flash: yes." : "No (--force-flash not given).");
  std::fflush(stdout);
  return force_flash_;
}

}  // namespace qor::app
