#include "app/recovery/recovery_texts.hpp"

#include <utility>

namespace qor::app {

namespace {
// Set once by the windowed program before its window exists; read in the
// main thread only.
TTextTranslator& Installed() {
  static TTextTranslator translator;
  return translator;
}
}  // namespace

TTextTranslator SetTextTranslator(TTextTranslator translator) {
  return std::exchange(Installed(), std::move(translator));
}

std::string TrText(const char* context, const char* text) {
  const TTextTranslator& translator = Installed();
  return translator ? translator(context, text) : std::string(text);
}

}  // namespace qor::app
