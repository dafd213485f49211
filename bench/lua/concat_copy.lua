-- Building a string of n bytes (default 1e5) by s = s .. p with a 1-byte
-- piece: every step makes a new string (copying the whole text), as a value
-- read out of a variable, added to and written back does. Prints
-- "RESULT <ms per string> ms".
local n = tonumber(arg and arg[1]) or 100000
local function build(count, piece)
  local s = ""
  for i = 1, count do s = s .. piece end
  return #s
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
