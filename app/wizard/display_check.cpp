#include "app/wizard/display_check.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qor::app {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether a program listens on the Unix socket at path (abstract when it
// starts with '@').
bool Listening(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (path.front() == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return ok;
}

// A local X display (":0", ":1.0", "unix:0") answers on its socket; a remote
// one ("host:0", as over ssh -X) is left to Qt to try.
bool XDisplayReachable(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string_view host = std::string_view(display).substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  return Listening("/tmp/.X11-unix/X" + number) || Listening("@/tmp/.X11-unix/X" + number);
}

bool WaylandReachable(const std::string& display) {
  if (display.front() == '/') return Listening(display);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && Listening(runtime + "/" + display);
}

}  // namespace

std::string MissingDisplayReason() {
  const std::string platform = Env("QT_QPA_PLATFORM");
  // A platform that needs no display server (offscreen, vnc, ...) is the user's choice.
  if (!platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland")) {
    return {};
  }
  const std::string wayland = Env("WAYLAND_DISPLAY");
  const std::string x = Env("DISPLAY");
  if (!wayland.empty() && WaylandReachable(wayland)) return {};
  if (!x.empty() && XDisplayReachable(x)) return {};
  if (x.empty() && wayland.empty()) return "no display (DISPLAY is not set)";
  return "the display " + (x.empty() ? wayland : x) + " does not answer";
}

}  // namespace qor::app
