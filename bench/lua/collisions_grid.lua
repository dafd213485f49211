-- Collisions among count moving instances (default 1000) through a uniform
-- grid, as bench/collisions_game.cpp: each frame the instances are binned
-- into 16-pixel cells, then each instance asks place_meeting(x + hspeed, y)
-- (turning round horizontally on a hit) and instance_place(x, y + vspeed)
-- (turning round vertically and counting the hit), bounces off the room's
-- edges, and finally every instance moves by its speeds. Setting hspeed or
-- vspeed updates direction and speed as the built-in variables do. Runs under
-- lua5.4 and luajit. Prints "RESULT <us per frame> us".
local count = tonumber(arg and arg[1]) or 1000
local columns, spacing, side, cell = 100, 10, 8, 16
local W = columns * spacing
local H = math.floor((count + columns - 1) / columns) * spacing
local floor, sqrt, atan2, cos, sin, fmod, abs = math.floor, math.sqrt, math.atan2 or math.atan, math.cos, math.sin,
                                                 math.fmod, math.abs
local rad, deg = math.pi / 180, 180 / math.pi

local function snap(v)
  local r = floor(v + 0.5)
  if abs(v - r) < 1e-4 then return r end
  return v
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

local insts = {}
for i = 1, count do
  local k = i - 1
  local x, y = (k % columns) * spacing, floor(k / columns) * spacing
  local d = (x * 37 + y * 11) % 360
  local t = { x = x, y = y, xprevious = 0, yprevious = 0,
              speed = 1, direction = d, hits = 0 }
  t.hspeed = snap(cos(d * rad)); t.vspeed = snap(-sin(d * rad))
  insts[i] = t
end

local grid = {}
-- The first instance other than self whose box meets the 8 x 8 box at (x, y).
local function first_at(self, x, y)
  local cx0, cx1 = floor(x / cell), floor((x + side) / cell)
  local cy0, cy1 = floor(y / cell), floor((y + side) / cell)
  for gx = cx0, cx1 do
    for gy = cy0, cy1 do
      local c = grid[gx * 65536 + gy]
      if c ~= nil then
        for j = 1, #c do
          local o = c[j]
          if o ~= self and x < o.x + side and o.x < x + side and y < o.y + side and o.y < y + side then return o end
        end
      end
    end
  end
  return nil
end

local function frame()
  local list, n = insts, count
  -- The grid: each instance in every cell its box touches.
  grid = {}
  for i = 1, n do
    local t = list[i]
    local x, y = t.x, t.y
    for gx = floor(x / cell), floor((x + side) / cell) do
      for gy = floor(y / cell), floor((y + side) / cell) do
        local key = gx * 65536 + gy
        local c = grid[key]
        if c == nil then grid[key] = { t } else c[#c + 1] = t end
      end
    end
  end
  -- Step events.
  for i = 1, n do
    local t = list[i]
    if first_at(t, t.x + t.hspeed, t.y) ~= nil then t.hspeed = -t.hspeed; set_dir_speed(t) end
    if first_at(t, t.x, t.y + t.vspeed) ~= nil then
      t.vspeed = -t.vspeed; set_dir_speed(t)
      t.hits = t.hits + 1
    end
    if t.x < 0 or t.x > W then t.hspeed = -t.hspeed; set_dir_speed(t) end
    if t.y < 0 or t.y > H then t.vspeed = -t.vspeed; set_dir_speed(t) end
  end
  -- Motion.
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
local total = 0
for i = 1, count do total = total + insts[i].hits end
assert(total > 0)
print(string.format("RESULT %.4f us", best * 1e6))
