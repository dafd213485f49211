-- t.f = t.f + 1 over the 8 fields of one table, written out as a compiler
-- would, 1000 times (8000 read-modify-writes). Prints "RESULT <us per 1000> us".
local t = { f0 = 0, f1 = 0, f2 = 0, f3 = 0, f4 = 0, f5 = 0, f6 = 0, f7 = 0 }
local function loop(n)
  for i = 1, n do
    t.f0 = t.f0 + 1
    t.f1 = t.f1 + 1
    t.f2 = t.f2 + 1
    t.f3 = t.f3 + 1
    t.f4 = t.f4 + 1
    t.f5 = t.f5 + 1
    t.f6 = t.f6 + 1
    t.f7 = t.f7 + 1
  end
end
local n, best = 1000, math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    loop(n)
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
print(string.format("RESULT %.4f us", best * 1e6))
