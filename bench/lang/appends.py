# 200k appends of a short string to one variable, then its length.
# Standard input may give another append count.
#
# A `for` loop over a range, not a `while` loop as in the other languages:
# Python 3.11 (Debian 12's) appends in place in this loop only; in a
# `while i < n` loop with `i = i + 1` it copies the whole string on every
# append (6 s instead of 0.01 s here), and the in-place append is the peer
# to measure against.
import sys


def main():
    arg = sys.stdin.readline().strip()
    n = 200000
    if len(arg) > 0:
        n = int(arg)
    s = ""
    for _ in range(n):
        s = s + "ab"
    print(len(s))


main()
