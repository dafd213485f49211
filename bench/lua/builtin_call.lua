-- A Lua function calling a C function with three numbers, c3(1, 2, 3), 1000
-- times (math.max stands for the builtin). Prints "RESULT <us per 1000 calls> us".
local c3 = math.max
local function loop(n) for i = 1, n do c3(1, 2, 3) end end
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
