-- 2M calls of a two-argument function. Standard input may give another
-- call count.
local function add(a, b)
  return a + b
end

local function main()
  local arg = io.read("*l")
  local n = 2000000
  if arg and #arg > 0 then
    n = tonumber(arg)
  end
  local s = 0
  local i = 0
  while i < n do
    s = add(s, i)
    i = i + 1
  end
  io.write(s, "\n")
end

main()
