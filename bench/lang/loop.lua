-- A 5M-iteration while loop with two arithmetic assignments, one of them
-- with %. Standard input may give another iteration count.
local function main()
  local arg = io.read("*l")
  local n = 5000000
  if arg and #arg > 0 then
    n = tonumber(arg)
  end
  local s = 0
  local t = 0
  local i = 0
  while i < n do
    s = s + i % 7
    t = t * 0.5 + i
    i = i + 1
  end
  io.write(s, " ", t, "\n")
end

main()
