#pragma once
#include <functional>
#include <string>

namespace qor::app {

// The sequence's texts are written in Russian, the window's first language.
// The window installs a translator for the language it shows; without one
// (the console, the tests) every text stays as written.
using TTextTranslator = std::function<std::string(const char* context, const char* text)>;

// Installs the translator (empty: none); returns the one it replaces.
TTextTranslator SetTextTranslator(TTextTranslator translator);

// text in the installed language. Calls with literal arguments are what
// lupdate collects into app/translations/*.ts.
std::string TrText(const char* context, const char* text);

}  // namespace qor::app
