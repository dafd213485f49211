-- Filling a table of n numbers (default 1e6) held by a table and summing it,
-- the table looked up once into a local, as Lua is best written; the table is
-- made once. Prints "RESULT <ms per fill and sum> ms".
local n = tonumber(arg and arg[1]) or 1000000
local self = { a = {} }
local function fill_sum(count)
  local t = self.a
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
