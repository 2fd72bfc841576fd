-- Fill a 1M-element list, then sum it with #v read in the loop
-- condition. Standard input may give another element count.
local function main()
  local arg = io.read("*l")
  local n = 1000000
  if arg and #arg > 0 then
    n = tonumber(arg)
  end
  local v = {}
  local i = 0
  while i < n do
    v[#v + 1] = i
    i = i + 1
  end
  local s = 0
  i = 1
  while i <= #v do
    s = s + v[i]
    i = i + 1
  end
  io.write(#v, " ", s, "\n")
end

main()
