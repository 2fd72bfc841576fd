# Quicksort of 300,000 pseudo-random numbers (Park-Miller), recursive,
# then a check that the list is sorted and a checksum. Standard input may
# give another count.
import sys


def sort(a, lo, hi):
    while lo < hi:
        pivot = a[(lo + hi) // 2]
        i, j = lo, hi
        while i <= j:
            while a[i] < pivot:
                i += 1
            while a[j] > pivot:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        # The smaller side recursively, the larger one in this loop.
        if j - lo < hi - i:
            sort(a, lo, j)
            lo = i
        else:
            sort(a, i, hi)
            hi = j


def main():
    arg = sys.stdin.readline().strip()
    n = 300000
    if len(arg) > 0:
        n = int(arg)
    a = []
    seed = 42
    for _ in range(n):
        seed = seed * 16807 % 2147483647
        a.append(seed)
    sort(a, 0, n - 1)
    ok, total = 1, 0
    for i in range(n):
        if i > 0 and a[i - 1] > a[i]:
            ok = 0
        total = (total + a[i] * (i % 7 + 1)) % 1000000007
    print(ok, a[0], a[n - 1], total)


main()
