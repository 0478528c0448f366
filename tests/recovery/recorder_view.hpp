/*
 * Stands in for the recovery screen by storing every call in public fields that tests read
 * afterwards, and answers the two calls that return a value from fields the test sets first: image
 * for ImageFileName and flash_anyway for ConfirmFlash. Calls that may come many times append to
 * vectors; the others overwrite one value.
 */
#pragma once
// The recovery's screen as a record of what the sequence showed.
#include <string>
#include <vector>

#include "app/recovery/recovery_view.hpp"
#include "comm/comport/com_port.hpp"

namespace qor::app {

class RecorderView : public IRecoveryView {
 public:
  void Log(const std::string& line) override { log.push_back(line); }
  void SetInfo(const std::string& text) override { info = text; }
  void SetProgressMax(int max) override { progress_max = max; }
  void SetProgressPosition(int position) override { progress = position; }
  void ShowProgressPage() override { progress_page = true; }
  void HideNavigationButtons() override { navigation_hidden = true; }
  void ShowCloseButton() override { close_shown = true; }
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    // Records whether the port was open when the error box would show, so a test can check it was
    // closed before.
    if (port != nullptr) port_open_at_error.push_back(port->Open());
  }
  void ShowInformation(const std::string& text) override { information.push_back(text); }
  std::string ImageFileName() override { return image; }
  void ShowPhase(TRecoveryPhase phase) override { phases.push_back(phase); }
  void ShowWaiting(int seconds) override { waited = seconds; }
  void ShowStopped(bool failed) override { stopped.push_back(failed); }
  bool ConfirmFlash(const std::string& question) override {
    questions.push_back(question);
    return flash_anyway;
  }

  std::vector<std::string> log, errors, information, questions;
  std::vector<TRecoveryPhase> phases;
  std::vector<bool> stopped;  // one entry per stop: failed or cancelled
  std::vector<bool> port_open_at_error;
  std::string info, image;
  // waited stays -1 until ShowWaiting is called.
  int progress_max = 100, progress = 0, waited = -1;
  bool progress_page = false, navigation_hidden = false, close_shown = false;
  bool flash_anyway = false;
  const TQorComPort* port = nullptr;  // looked at when an error shows
};

}  // namespace qor::app
