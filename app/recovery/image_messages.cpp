/*
 * Builds the translated messages that refuse an image file. NotAnImageOfType fills in the path and
 * the type's word.
 */
#include "app/recovery/image_messages.hpp"

#include "app/recovery/port_messages.hpp"
#include "app/recovery/recovery_texts.hpp"

namespace qor::app {

const char* ImageTypeWord(bool kernel) { return kernel ? "KERNEL" : "RootFS"; }

std::string ImageAccessError(const std::string& path) {
  return TrText("ImageCheck", "Ошибка доступа к файлу ") + path;
}

std::string NotAnImageOfType(const std::string& path, bool kernel) {
  // %1 takes the path, %2 the word.
  return Substitute(TrText("ImageCheck", "Файл \"%1\" не является файлом %2"),
                    {path, ImageTypeWord(kernel)});
}

}  // namespace qor::app
