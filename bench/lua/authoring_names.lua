-- A file name joined from two fields and a literal, and a label from a
-- literal and a number turned to text, n times (default 1e6), on one table as
-- game code keeps an instance's variables. Prints "RESULT <ms per run> ms".
local n = tonumber(arg and arg[1]) or 1000000
local self = { pre = "spr_", mid = "hero_walk" }
local function names(count)
  for i = 0, count - 1 do
    self.file = self.pre .. self.mid .. ".png"
    self.label = "STAGE " .. tostring(i)
  end
  return self.file
end
local best = math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    assert(names(n) == "spr_hero_walk.png")
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
assert(self.label == "STAGE " .. (n - 1))
print(string.format("RESULT %.6f ms", best * 1e3))
