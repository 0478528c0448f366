/*
 * Sets up the Qt application, runs the wizard window until the user closes it and returns the
 * event loop's exit code. The main thread is marked and the language, fonts, exception box and
 * port prompt are installed before the window exists. The global hooks are cleared only after the
 * window is gone.
 */
#include "app/wizard/run_wizard.hpp"

#include <QApplication>
#include <cstdio>

#include "app/recovery/recovery_texts.hpp"
#include "app/wizard/exception_box.hpp"
#include "app/wizard/message_pump.hpp"
#include "app/wizard/wizard_fonts.hpp"
#include "app/wizard/wizard_form.hpp"
#include "app/wizard/wizard_language.hpp"
#include "comm/platform/exception_display.hpp"
#include "comm/platform/message_queue.hpp"
#include "dialogs/com_select_form.hpp"

namespace qor::app {

int RunWizard(int argc, char** argv, const WizardStart& start) {
  platform::SetMainThread();
  QApplication application(argc, argv);
  QApplication::setApplicationName("StellixUp");
  QApplication::setOrganizationName("StellixUp");
  QApplication::setApplicationVersion(STELLIXUP_VERSION);
  QApplication::setWindowIcon(QIcon(":/icons/stellixup.png"));
  const QString language = ChooseLanguage(QString::fromStdString(start.language));
  if (!InstallLanguage(language)) {
    std::fprintf(stderr, "stellixup: part of the %s translation is missing\n",
                 language.toUtf8().constData());
  }
  LoadWizardFonts();
  InstallExceptionMessageBox();
  InstallPortSelectionDialog();
  TMessagePump pump;
  int code = 0;
  {
    // The form lives in its own block so that it is destroyed, and any running recovery cancelled,
    // before the hooks are cleared.
    TForm1 form;
    form.Preselect(QString::fromStdString(start.port), QString::fromStdString(start.type),
                   QString::fromStdString(start.image));
    form.show();
    code = QApplication::exec();
  }
  // Nothing may reach a message box once the application is gone.
  SetPortPrompt(nullptr);
  platform::SetExceptionDisplay(nullptr);
  SetTextTranslator(nullptr);
  return code;
}

}  // namespace qor::app
