-- A Lua function calling another, x = add1(x), 1000 times. Prints
-- "RESULT <us per 1000 calls> us".
local function add1(x) return x + 1 end
local function loop(n) local x = 0 for i = 1, n do x = add1(x) end return x end
local n, best = 1000, math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    assert(loop(n) == n)
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
print(string.format("RESULT %.4f us", best * 1e6))
