-- Filling a table of n numbers (default 1e6) and summing it, the table made
-- once. Prints "RESULT <ms per fill and sum> ms".
local n = tonumber(arg and arg[1]) or 1000000
local filled = {}
local function fill_sum(count)
  local t = filled
  for i = 1, count do t[i] = i end
  local s = 0
  for i = 1, count do s = s + t[i] end
  return s
end
local best = math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    assert(fill_sum(n) == n * (n + 1) / 2)
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
print(string.format("RESULT %.6f ms", best * 1e3))
