#pragma once
#include <QString>

namespace qor::app {

// The window's language: "ru" or "en" as asked, else from the system's locale
// (Russian where the locale is Russian or says nothing, English elsewhere).
QString ChooseLanguage(const QString& asked);

// Installs the translations of the language into the application: the
// window's own and Qt's (the buttons of message boxes, the file dialog), and
// the recovery sequence's texts. Russian is the language the window is
// written in. Returns false when a translation could not be loaded.
bool InstallLanguage(const QString& language);

}  // namespace qor::app
