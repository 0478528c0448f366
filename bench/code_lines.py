#!/usr/bin/env python3
"""Counts the 64-byte lines of code a transfer runs for a block: the lines
whose runs (those of their most run instruction) grow by at least half of
BLOCKS from a profile of a smaller transfer to one of a larger, BLOCKS being
the blocks the larger has more. Start-up code, however often it loops, runs
as often in both and drops out; half, because a path that most blocks take
but not quite all (how the threads met) would otherwise come and go between
runs. The profiles are callgrind's, written with --dump-instr=yes.

After every wake-up a transfer's code for one block is fetched again, and on
these machines each distinct line costs about 10 ns: so the number of lines
run per block tells two builds or two programs apart where their CPU times,
a few per cent apart, drown in the noise of the machine.

Usage: code_lines.py SMALLER LARGER BLOCKS [FUNCTIONS]
Prints those lines, the pages they lie on, and with FUNCTIONS > 0 the
functions with the most of them.
"""
import collections
import re
import sys

POSITION = re.compile(r"^(0x[0-9a-f]+|[+-]\d+|\*)\s+\S+\s+(\d+)")
NAMED = re.compile(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$")


def read_profile(path):
    """Runs of the most run instruction per (object, line of code), and the
    function of each line."""
    runs = collections.Counter()
    function_of = {}
    names = {}
    obj = fn = None
    address = 0
    call_cost_next = False
    with open(path, encoding="utf-8", errors="replace") as profile:
        for text in profile:
            named = NAMED.match(text.rstrip("\n"))
            if named:
                called, kind, number, name = named.groups()
                if name:
                    names[(kind, number)] = name
                if not called:
                    if kind == "ob":
                        obj = names.get((kind, number), number)  # ids differ between profiles
                    else:
                        fn = number
                continue
            if text.startswith("calls="):
                # The next position line carries the call's inclusive cost.
                call_cost_next = True
                continue
            position = POSITION.match(text)
            if not position:
                continue
            where = position.group(1)
            if where.startswith("0x"):
                address = int(where, 16)
            elif where != "*":
                address += int(where)
            if call_cost_next:
                call_cost_next = False
                continue
            line = (obj, address >> 6)
            runs[line] = max(runs[line], int(position.group(2)))
            function_of[line] = fn
    return runs, function_of, names


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    smaller, _, _ = read_profile(sys.argv[1])
    larger, function_of, names = read_profile(sys.argv[2])
    blocks = int(sys.argv[3])
    hot = [line for line, count in larger.items() if 2 * (count - smaller.get(line, 0)) >= blocks]
    pages = {(obj, line >> 6) for obj, line in hot}
    print(f"{len(hot)} lines run for a block, on {len(pages)} pages")
    top = int(sys.argv[4]) if len(sys.argv) == 5 else 0
    per_function = collections.Counter(
        names.get(("fn", function_of[line]), function_of[line]) for line in hot)
    for name, count in per_function.most_common(top):
        print(f"{count:5d}  {name[:100]}")


if __name__ == "__main__":
    main()
