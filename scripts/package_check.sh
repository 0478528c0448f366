#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it from the default
# build, installs it with apt-get (which pulls in its dependencies), runs two
# programs from PATH, removes it and checks that nothing of it is left.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

package=$(bash scripts/package.sh | tail -n 1)
echo "package: $package"
dpkg-deb --field "$package" Package Version Depends Recommends
"${sudo_cmd[@]}" apt-get install -y -qq "$package" >/dev/null

# From PATH, in a directory away from the build, as a user would.
cd /
[ "$(command -v stellixup)" = /usr/bin/stellixup ]
help=$(stellixup --help)
echo "${help%%$'\n'*}"
qorxfer --version
[ -f /usr/share/applications/stellixup.desktop ]
[ -f /usr/share/doc/stellixup/docs/USER-GUIDE.md ]
contents=$(dpkg-deb --contents "$package")
grep -q '/usr/share/man/man1/qorxfer.1.gz$' <<<"$contents"

"${sudo_cmd[@]}" apt-get remove -y -qq stellixup >/dev/null
left=$(dpkg-query -W -f='${Status}' stellixup 2>/dev/null || true)
case "$left" in
  *" installed") echo "package_check: stellixup is still installed" >&2; exit 1 ;;
esac
for f in /usr/bin/stellixup /usr/bin/qorxfer /usr/share/applications/stellixup.desktop \
         /usr/share/man/man1/qorxfer.1.gz /usr/share/doc/stellixup; do
  if [ -e "$f" ]; then
    echo "package_check: $f is left after removal" >&2
    exit 1
  fi
done
echo "package_check: installed, ran and removed cleanly"
