-- The n-body simulation of the Sun and the four giant planets: 200,000
-- steps, the energy before and after (in units of 1e-9, floored, so that
-- every language prints the same). Standard input may give another count.
local sqrt, floor = math.sqrt, math.floor
local x, y, z, vx, vy, vz, mass = {}, {}, {}, {}, {}, {}, {}

local function body(px, py, pz, qx, qy, qz, m)
  local daysPerYear = 365.24
  local i = #x + 1
  x[i], y[i], z[i] = px, py, pz
  vx[i], vy[i], vz[i] = qx * daysPerYear, qy * daysPerYear, qz * daysPerYear
  mass[i] = m * 39.47841760435743
end

local function advance(dt)
  local n = #x
  for i = 1, n do
    for j = i + 1, n do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      local mi, mj = mass[i] * mag, mass[j] * mag
      vx[i] = vx[i] - dx * mj
      vy[i] = vy[i] - dy * mj
      vz[i] = vz[i] - dz * mj
      vx[j] = vx[j] + dx * mi
      vy[j] = vy[j] + dy * mi
      vz[j] = vz[j] + dz * mi
    end
  end
  for i = 1, n do
    x[i] = x[i] + dt * vx[i]
    y[i] = y[i] + dt * vy[i]
    z[i] = z[i] + dt * vz[i]
  end
end

local function energy()
  local e = 0
  local n = #x
  for i = 1, n do
    e = e + 0.5 * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
    for j = i + 1, n do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      e = e - mass[i] * mass[j] / sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

-- The Sun moves so that the total momentum is zero.
local function offset()
  local px, py, pz = 0, 0, 0
  for i = 1, #x do
    px = px + vx[i] * mass[i]
    py = py + vy[i] * mass[i]
    pz = pz + vz[i] * mass[i]
  end
  vx[1] = -px / mass[1]
  vy[1] = -py / mass[1]
  vz[1] = -pz / mass[1]
end

local function main()
  local arg = io.read("*l")
  local steps = 200000
  if arg and #arg > 0 then
    steps = tonumber(arg)
  end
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
  io.write(floor(energy() * 1000000000), "\n")
  for _ = 1, steps do
    advance(0.01)
  end
  io.write(floor(energy() * 1000000000), "\n")
end

main()
