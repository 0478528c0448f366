#pragma once
// Received files are reached from the receive directory part by part, never
// through a symbolic link: a link that someone left inside the directory
// (to /etc, to a file elsewhere) must not carry a received file out of it.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace qor {

// The directory a received file is reached from (taken as given, links and
// all: the user chose it) and the path inside it (no part of it followed).
struct TPlacedPath {
  std::string directory;
  std::string inside;
};

// Splits path at destination when it lies inside it and climbs out nowhere;
// any other path is reached from its own directory.
TPlacedPath PlacePath(std::string_view destination, std::string_view path);

// Opens the path (flags as for open(2), O_CREAT with mode), creating the
// missing directories inside when creating the file: the descriptor, or
// -errno (-ELOOP when a symbolic link stands anywhere inside).
int OpenBeneath(const TPlacedPath& place, int flags, mode_t mode);

// lstat of the path without following a link inside: 0, or -errno (-ELOOP
// for a link on the way or at the end, -ENOENT when it is not there).
int StatBeneath(const TPlacedPath& place, struct stat& st);

}  // namespace qor
