-- Building a string of n bytes (default 1e6) from 1-byte pieces, Lua's linear
-- way (pieces into a table, then table.concat: `s = s .. p` copies the whole
-- string each step and is quadratic). Prints "RESULT <ms per string> ms".
local n = tonumber(arg and arg[1]) or 1000000
local concat = table.concat
local function build(count, piece)
  local t = {}
  for i = 1, count do t[i] = piece end
  return #concat(t)
end
local best = math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    assert(build(n, "x") == n)
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
print(string.format("RESULT %.6f ms", best * 1e3))
