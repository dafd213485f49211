-- One world frame of count instances (default 1000) with motion, bounce,
-- alarms and the built-in motion variables, as bench/world_frame_game.cpp:
-- alarms counted down (alarm 0 turns the direction by 45 and re-arms at 30),
-- the Step event (bounce off the room's edges by negating hspeed or vspeed,
-- image_angle = direction), then the motion (previous position kept, the
-- speeds added). Setting hspeed, vspeed or direction updates the others as
-- the built-in variables do. Runs under lua5.4 and luajit. Prints
-- "RESULT <us per frame> us".
local count = tonumber(arg and arg[1]) or 1000
local W, H = 1000, 1000
local floor, sqrt, atan2, cos, sin, fmod = math.floor, math.sqrt, math.atan2 or math.atan, math.cos, math.sin, math.fmod
local rad, deg = math.pi / 180, 180 / math.pi

local function snap(v)
  local r = floor(v + 0.5)
  if math.abs(v - r) < 1e-4 then return r end
  return v
end
local function set_hv(t)
  local r = t.direction * rad
  t.hspeed = snap(cos(r) * t.speed)
  t.vspeed = snap(-sin(r) * t.speed)
end
local function set_dir_speed(t)
  local h, v = t.hspeed, t.vspeed
  local d
  if h ~= 0 then
    local a = atan2(v, h) * deg
    if a <= 0 then d = -a else d = 360 - a end
  elseif v > 0 then d = 270 elseif v < 0 then d = 90 else d = 0 end
  t.direction = fmod(snap(d), 360)
  t.speed = snap(sqrt(h * h + v * v))
end
local function set_direction(t, d)
  d = fmod(d, 360)
  if d < 0 then d = d + 360 end
  t.direction = d
  set_hv(t)
end

local insts = {}
for i = 1, count do
  local k = i - 1
  local t = { x = 5 + (k % 100) * 10, y = 5 + floor(k / 100) % 100 * 10, xprevious = 0, yprevious = 0,
              speed = 0, direction = 0, hspeed = 0, vspeed = 0, image_angle = 0, alarm0 = -1, turns = 0 }
  -- Create
  t.speed = 2; set_hv(t)
  set_direction(t, (t.x * 37 + t.y * 11) % 360)
  t.alarm0 = 1 + (t.x + t.y) % 30
  t.turns = 0
  insts[i] = t
end

local function alarm0(t)
  set_direction(t, t.direction + 45)
  t.turns = t.turns + 1
  t.alarm0 = 30
end
local function step_event(t)
  if t.x < 0 or t.x > W then
    local h = -t.hspeed
    if h ~= t.hspeed then t.hspeed = h; set_dir_speed(t) end
  end
  if t.y < 0 or t.y > H then
    local v = -t.vspeed
    if v ~= t.vspeed then t.vspeed = v; set_dir_speed(t) end
  end
  t.image_angle = t.direction
end

local function frame()
  local list, n = insts, count
  for i = 1, n do
    local t = list[i]
    local a = t.alarm0
    if a >= 0 then
      a = a - 1; t.alarm0 = a
      if a == 0 then t.alarm0 = -1; alarm0(t) end
    end
  end
  for i = 1, n do step_event(list[i]) end
  for i = 1, n do
    local t = list[i]
    t.xprevious = t.x; t.yprevious = t.y
    if t.speed ~= 0 then t.x = t.x + t.hspeed; t.y = t.y + t.vspeed end
  end
end

local best = math.huge
for round = 1, 3 do
  local runs, t0 = 0, os.clock()
  repeat
    frame()
    runs = runs + 1
  until os.clock() - t0 > 0.3
  best = math.min(best, (os.clock() - t0) / runs)
end
assert(insts[1].turns > 0)
print(string.format("RESULT %.4f us", best * 1e6))
