#pragma once
// Runs one of our programs through the shell, as a person at a terminal would.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace qor::testing {

struct Output {
  int status = -1;
  std::string text;  // standard output and error
};

inline Output RunProgram(const std::string& command) {
  Output out;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    out.text.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace qor::testing
