-- One world step of count instances (default 1000) with events only, as
-- bench/run_update.cpp's Lua baseline: every alarm counted down (its event
-- fired at 0 and re-armed), then every step event, each calling math.abs and
-- writing two fields. Prints "RESULT <us per step> us".
local count = tonumber(arg and arg[1]) or 1000
local alarmSteps = 2
local abs = math.abs
local insts = {}
for i = 1, count do insts[i] = { a = 0, b = 0, alarm = alarmSteps } end
local function alarm_event(t)
  local r = abs(-2.5)
  t.a = r
  t.b = r + 1
  t.alarm = alarmSteps
end
local function step_event(t)
  local r = abs(-1.5)
  t.a = r
  t.b = r + 1
end
local function step()
  local list, n = insts, count
  for i = 1, n do
    local t = list[i]
    local a = t.alarm
    if a >= 0 then a = a - 1; t.alarm = a end
    if a == 0 then alarm_event(t) end
  end
  for i = 1, n do step_event(list[i]) end
end
local best = math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    step()
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
assert(insts[count].b == 2.5)
print(string.format("RESULT %.4f us", best * 1e6))
