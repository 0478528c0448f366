#!/usr/bin/env bash
# Builds the Debian package of StellixUp: sets up the machine, builds the
# programs and their manual pages in the default build (not the tests), and
# leaves build/stellixup_<version>_<arch>.deb.
#   sudo apt-get install ./build/stellixup_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target installable
cd build
rm -f stellixup_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then
  cat cpack.log >&2
  exit 1
fi
ls "$PWD"/stellixup_*.deb
