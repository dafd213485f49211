-- Appending n numbers (default 1e6) to an empty table by t[#t + 1] = i, the
-- table's length read at every append. Prints "RESULT <ms per table> ms".
local n = tonumber(arg and arg[1]) or 1000000
local function append_length(count)
  local t = {}
  for i = 1, count do t[#t + 1] = i end
  return #t
end
local best = math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    assert(append_length(n) == n)
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
print(string.format("RESULT %.6f ms", best * 1e3))
