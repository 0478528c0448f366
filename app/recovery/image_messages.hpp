#pragma once
#include <string>

namespace qor::app {

// The messages that refuse an image file, the same in the window and on the
// console. A file that cannot be opened gets both, the access error first.
std::string ImageAccessError(const std::string& path);
std::string NotAnImageOfType(const std::string& path, bool kernel);

// The type's word in those messages: "KERNEL" or "RootFS".
const char* ImageTypeWord(bool kernel);

}  // namespace qor::app
