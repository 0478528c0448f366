/*
 * Reaches files under a receive directory without following symbolic links inside it. PlacePath
 * splits a path into a start directory and an inside path. WalkToParent opens the start directory,
 * then enters each inside part with openat after a no-follow fstatat, and creates missing parts
 * with mkdirat when asked to. OpenBeneath and StatBeneath finish at the last part with O_NOFOLLOW
 * or AT_SYMLINK_NOFOLLOW, and TFd closes every directory descriptor on each return.
 */
#include "protocols/core/beneath.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qor {

namespace {

constexpr mode_t kDirectoryMode = 0777;  // the umask decides

// Splits at every '/' and keeps empty parts, so "a//b" gives a, an empty part and b, and "" gives
// one empty part. The result is never empty, which WalkToParent relies on.
std::vector<std::string> Parts(std::string_view inside) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= inside.size()) {
    const std::size_t end = std::min(inside.find('/', start), inside.size());
    parts.emplace_back(inside.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Any empty, "." or ".." part fails the test, so a leading, doubled or trailing slash is refused,
// and so is "a/../b".
bool PlainParts(std::string_view inside) {
  for (const std::string& part : Parts(inside)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// A descriptor that closes itself.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Steps from dir into the directory part, which must be a directory and no
// link (created first when create and missing): 0 or -errno.
int Enter(TFd& dir, const std::string& part, bool create) {
  struct stat st {};
  if (::fstatat(dir.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT || !create) return -errno;
    // EEXIST is accepted, as when the directory appears between the two calls; the openat below
    // still checks what is actually there.
    if (::mkdirat(dir.Get(), part.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return -errno;
  } else if (S_ISLNK(st.st_mode)) {
    return -ELOOP;
  } else if (!S_ISDIR(st.st_mode)) {
    return -ENOTDIR;
  }
  const int next =
      ::openat(dir.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Failing here, a directory a moment ago has become a link: refused too.
  if (next < 0) return errno == ENOTDIR ? -ELOOP : -errno;
  dir.Reset(next);
  return 0;
}

// Walks to the directory that holds the last part: 0 or -errno; last gets the
// file's own name.
int WalkToParent(const TPlacedPath& place, TFd& dir, std::string& last, bool create) {
  const std::string start = place.directory.empty() ? "." : place.directory;
  dir.Reset(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return -errno;
  std::vector<std::string> parts = Parts(place.inside);
  // For example, the inside path "a/b/c.txt" enters a and then b, and leaves last as "c.txt".
  last = parts.back();
  parts.pop_back();
  for (const std::string& part : parts) {
    if (const int failed = Enter(dir, part, create); failed != 0) return failed;
  }
  return 0;
}

}  // namespace

TPlacedPath PlacePath(std::string_view destination, std::string_view path) {
  std::string_view dir = destination;
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty() && !path.empty() && path.front() != '/' && PlainParts(path)) {
    return {".", std::string(path)};
  }
  // For example, destination "/srv/in/" trims to "/srv/in", and "/srv/in/x/y" gives {"/srv/in",
  // "x/y"}. "/srv/inbox/f" fails the '/' test and instead splits at its last slash into
  // {"/srv/inbox", "f"}.
  if (!dir.empty() && path.size() > dir.size() + 1 && path.substr(0, dir.size()) == dir &&
      (path[dir.size()] == '/' || dir == "/")) {
    const std::string_view inside = path.substr(dir == "/" ? 1 : dir.size() + 1);
    if (PlainParts(inside)) return {std::string(dir), std::string(inside)};
  }
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string_view::npos) return {".", std::string(path)};
  return {cut == 0 ? "/" : std::string(path.substr(0, cut)), std::string(path.substr(cut + 1))};
}

int OpenBeneath(const TPlacedPath& place, int flags, mode_t mode) {
  TFd dir(-1);
  std::string last;
  if (const int failed = WalkToParent(place, dir, last, (flags & O_CREAT) != 0); failed != 0) {
    return failed;
  }
  const int fd = ::openat(dir.Get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd >= 0 ? fd : -errno;
}

int StatBeneath(const TPlacedPath& place, struct stat& st) {
  TFd dir(-1);
  std::string last;
  if (const int failed = WalkToParent(place, dir, last, false); failed != 0) return failed;
  if (::fstatat(dir.Get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  // A link at the last part counts as failure even though fstatat succeeded.
  return S_ISLNK(st.st_mode) ? -ELOOP : 0;
}

}  // namespace qor
