# Takeuchi's function tak(30, 16, 8): some ten million calls with three
# arguments, nested as arguments of each other. Standard input may give
# another first argument.
import sys


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


def main():
    arg = sys.stdin.readline().strip()
    x = 30
    if len(arg) > 0:
        x = int(arg)
    print(tak(x, 16, 8))


main()
