-- fib(27), recursive. Standard input may give another argument.
local function fib(n)
  if n < 2 then
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

local function main()
  local arg = io.read("*l")
  local n = 27
  if arg and #arg > 0 then
    n = tonumber(arg)
  end
  io.write(fib(n), "\n")
end

main()
