-- Takeuchi's function tak(30, 16, 8): some ten million calls with three
-- arguments, nested as arguments of each other. Standard input may give
-- another first argument.
local function tak(x, y, z)
  if y < x then
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  end
  return z
end

local function main()
  local arg = io.read("*l")
  local x = 30
  if arg and #arg > 0 then
    x = tonumber(arg)
  end
  io.write(tak(x, 16, 8), "\n")
end

main()
