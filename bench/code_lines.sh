#!/usr/bin/env bash
# Lines of code run for a block by our Xmodem-1K sender and by sx, each
# sending 256 KiB and 1 MiB (256 and 1024 blocks) to rx through the line
# simulator (unpaced, 0.5 ms latency), under callgrind: the lines whose runs
# grow by at least half the 768 blocks more. Deterministic, unlike the CPU
# time: judge a change of the per-block path by it.
# Usage: bench/code_lines.sh [FUNCTIONS]   (FUNCTIONS: how many to list per program)
set -euo pipefail
cd "$(dirname "$0")/.."
top=${1:-0}

cmake --preset default >/dev/null
cmake --build --preset default --target qorxfer qorlinesim qor_peer_exit_shim >/dev/null
shim=$(realpath "$(find build -name 'libqor_peer_exit_shim.so' | head -1)")

work=$(mktemp -d)
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
head -c 1048576 /dev/urandom >"$work/large.bin"
head -c 262144 "$work/large.bin" >"$work/small.bin"

# One transfer under callgrind: $1 names it; $2 is "port" for a sender that
# opens the line named where its command says LINE, or "stdio" for a peer
# program that has the line as its standard input and output; $3 the file
# ("small" or "large"), named where the command says FILE; the rest is the command.
profile() {
  local name=$1 mode=$2 file=$3
  shift 3
  mkdir -p "$work/$name"
  ./build/tools/qorlinesim --baud 0 --latency 0.5 >"$work/$name/line" 2>&1 &
  local line=$!
  for _ in $(seq 500); do
    [ "$(grep -c '^[AB] ' "$work/$name/line")" -eq 2 ] && break
    sleep 0.01
  done
  [ "$(grep -c '^[AB] ' "$work/$name/line")" -eq 2 ] ||
    { echo "the line simulator did not start: $(cat "$work/$name/line")" >&2; exit 1; }
  local a b
  a=$(awk '$1 == "A" {print $2}' "$work/$name/line")
  b=$(awk '$1 == "B" {print $2}' "$work/$name/line")
  (cd "$work/$name" &&
    timeout 120 env LD_PRELOAD="$shim" rx -q -b -c received.bin <"$b" >"$b" 2>/dev/null) &
  local receiver=$!
  sleep 0.3
  local argv=()
  for arg in "$@"; do
    arg=${arg//LINE/$a}
    argv+=("${arg//FILE/$work/$file.bin}")
  done
  local callgrind=(timeout 120 valgrind --tool=callgrind --dump-instr=yes
                   --callgrind-out-file="$work/$name/profile")
  if [ "$mode" = stdio ]; then
    env LD_PRELOAD="$shim" "${callgrind[@]}" "${argv[@]}" <"$a" >"$a" 2>/dev/null
  else
    "${callgrind[@]}" "${argv[@]}" 2>/dev/null
  fi
  wait "$receiver" || true  # the comparison below tells a failed transfer
  kill "$line"
  wait "$line" 2>/dev/null || true
  cmp -s "$work/$file.bin" "$work/$name/received.bin" ||
    { echo "$name: the file arrived damaged" >&2; exit 1; }
}

for file in small large; do
  profile "ours-$file" port "$file" ./build/tools/qorxfer send --port LINE --quiet \
    --protocol xmodem-1k FILE
  profile "sx-$file" stdio "$file" sx -q -b -k FILE
done
for name in ours sx; do
  echo "$name:"
  python3 bench/code_lines.py "$work/$name-small/profile" "$work/$name-large/profile" 768 "$top"
done
