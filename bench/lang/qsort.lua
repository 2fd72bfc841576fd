-- Quicksort of 300,000 pseudo-random numbers (Park-Miller, exact in
-- doubles), recursive, then a check that the list is sorted and a
-- checksum. Standard input may give another count. Arrays count from 1.
local function sort(a, lo, hi)
  while lo < hi do
    local pivot = a[math.floor((lo + hi) / 2)]
    local i, j = lo, hi
    while i <= j do
      while a[i] < pivot do
        i = i + 1
      end
      while a[j] > pivot do
        j = j - 1
      end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
      end
    end
    -- The smaller side recursively, the larger one in this loop.
    if j - lo < hi - i then
      sort(a, lo, j)
      lo = i
    else
      sort(a, i, hi)
      hi = j
    end
  end
end

local function main()
  local arg = io.read("*l")
  local n = 300000
  if arg and #arg > 0 then
    n = tonumber(arg)
  end
  local a = {}
  local seed = 42
  for i = 1, n do
    seed = seed * 16807 % 2147483647
    a[i] = seed
  end
  sort(a, 1, n)
  local sorted, sum = 1, 0
  for i = 1, n do
    if i > 1 and a[i - 1] > a[i] then
      sorted = 0
    end
    sum = (sum + a[i] * ((i - 1) % 7 + 1)) % 1000000007
  end
  io.write(sorted, " ", a[1], " ", a[n], " ", sum, "\n")
end

main()
