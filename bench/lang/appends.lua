-- 200k appends of a short string to one variable, then its length.
-- Standard input may give another append count.
local function main()
  local arg = io.read("*l")
  local n = 200000
  if arg and #arg > 0 then
    n = tonumber(arg)
  end
  local s = ""
  local i = 0
  while i < n do
    s = s .. "ab"
    i = i + 1
  end
  io.write(#s, "\n")
end

main()
