# The n-body simulation of the Sun and the four giant planets: 200,000
# steps, the energy before and after (in units of 1e-9, floored, so that
# every language prints the same). Standard input may give another count.
import math
import sys

x, y, z, vx, vy, vz, mass = [], [], [], [], [], [], []


def body(px, py, pz, qx, qy, qz, m):
    days_per_year = 365.24
    x.append(px)
    y.append(py)
    z.append(pz)
    vx.append(qx * days_per_year)
    vy.append(qy * days_per_year)
    vz.append(qz * days_per_year)
    mass.append(m * 39.47841760435743)


def advance(dt):
    n = len(x)
    for i in range(n):
        for j in range(i + 1, n):
            dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * math.sqrt(d2))
            mi, mj = mass[i] * mag, mass[j] * mag
            vx[i] -= dx * mj
            vy[i] -= dy * mj
            vz[i] -= dz * mj
            vx[j] += dx * mi
            vy[j] += dy * mi
            vz[j] += dz * mi
    for i in range(n):
        x[i] += dt * vx[i]
        y[i] += dt * vy[i]
        z[i] += dt * vz[i]


def energy():
    e = 0.0
    n = len(x)
    for i in range(n):
        e += 0.5 * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
        for j in range(i + 1, n):
            dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            e -= mass[i] * mass[j] / math.sqrt(dx * dx + dy * dy + dz * dz)
    return e


# The Sun moves so that the total momentum is zero.
def offset():
    px = py = pz = 0.0
    for i in range(len(x)):
        px += vx[i] * mass[i]
        py += vy[i] * mass[i]
        pz += vz[i] * mass[i]
    vx[0] = -px / mass[0]
    vy[0] = -py / mass[0]
    vz[0] = -pz / mass[0]


def main():
    arg = sys.stdin.readline().strip()
    steps = 200000
    if len(arg) > 0:
        steps = int(arg)
    body(0, 0, 0, 0, 0, 0, 1)
    body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
         1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05,
         9.54791938424326609e-04)
    body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
         -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05,
         2.85885980666130812e-04)
    body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
         2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05,
         4.36624404335156298e-05)
    body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
         2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05,
         5.15138902046611451e-05)
    offset()
    print(math.floor(energy() * 1000000000))
    for _ in range(steps):
        advance(0.01)
    print(math.floor(energy() * 1000000000))


main()
