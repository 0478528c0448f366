/*
 * Picks the window's language and loads the matching translations into the application. Each call
 * first removes both translators, then loads and installs only the one that applies: the window's
 * English catalogue for "en", Qt's base texts for any other language. It then routes the recovery
 * sequence's texts through QCoreApplication::translate, so they follow whichever translator is
 * installed.
 */
#include "app/wizard/wizard_language.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/recovery/recovery_texts.hpp"

namespace qor::app {

namespace {

// One of each kind, replaced when the language changes (tests switch).
QTranslator& OwnTranslator() {
  static QTranslator translator;
  return translator;
}

QTranslator& QtTranslator() {
  static QTranslator translator;
  return translator;
}

}  // namespace

QString ChooseLanguage(const QString& asked) {
  if (asked == "ru" || asked == "en") return asked;
  const QLocale system = QLocale::system();
  // The C locale counts as Russian, so a system with no locale set keeps the window in its own
  // language.
  const bool russian =
      system.language() == QLocale::Russian || system.language() == QLocale::C;
  return russian ? "ru" : "en";
}

bool InstallLanguage(const QString& language) {
  QCoreApplication::removeTranslator(&OwnTranslator());
  QCoreApplication::removeTranslator(&QtTranslator());
  bool loaded = true;
  if (language == "en") {
    loaded = OwnTranslator().load(":/translations/stellixup_en.qm");
    if (loaded) QCoreApplication::installTranslator(&OwnTranslator());
  } else {
    // Qt's own texts are English unless told otherwise.
    loaded = QtTranslator().load("qtbase_" + language,
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded) QCoreApplication::installTranslator(&QtTranslator());
  }
  // Set even when loading failed, so number and date formatting still follow the chosen language.
  QLocale::setDefault(QLocale(language));
  SetTextTranslator([](const char* context, const char* text) {
    return QCoreApplication::translate(context, text).toStdString();
  });
  return loaded;
}

}  // namespace qor::app
