-- The game-code sprite scene of bench/sprites_game.cpp in LÖVE: N 16 x 16
-- sprites (16 frames of one 256 x 256 image) with the same start positions
-- and speeds, each frame wrapped round the 1184 x 704 field, moved by its
-- speeds and added to a sprite batch, then drawn and presented, with
-- glFinish. Prints the mean ms per frame over the timed frames (also as
-- "RESULT <ms> ms"). Arguments: sprite count, timed frames (after 10 warm-up
-- frames).
local ffi = require("ffi")
ffi.cdef [[ void glFinish(void); ]]
local gl = ffi.load("libGL.so.1")

local W, H = 1200, 720

local function sprites(n)
  local s = 12345
  local function nextf()
    s = (s * 1103515245 + 12345) % 4294967296
    return math.floor(s / 256) % 65536 / 65536
  end
  local m = {}
  for i = 1, n do
    local x = math.floor(nextf() * (W - 16))
    local y = math.floor(nextf() * (H - 16))
    m[i] = {x = x, y = y, hspeed = (x * 7919 + y) % 400 / 100 - 2, vspeed = (y * 104729 + x) % 400 / 100 - 2,
            frame = (x + y) % 16}
  end
  return m
end

local function image()
  local data = love.image.newImageData(256, 256)
  for f = 0, 15 do
    for y = 0, 15 do
      for x = 0, 15 do
        local a = (x + y < 4) and 0 or 1
        data:setPixel(f * 16 + x, y, (40 + f * 13) / 255, (200 - f * 9) / 255, x * 16 / 255, a)
      end
    end
  end
  local img = love.graphics.newImage(data)
  img:setFilter("nearest", "nearest")
  return img
end

function love.run()
  local args = love.arg.parseGameArguments(arg)
  local n = tonumber(args[1]) or 10000
  local frames = tonumber(args[2]) or 100
  local img = image()
  local quads = {}
  for f = 0, 15 do quads[f] = love.graphics.newQuad(f * 16, 0, 16, 16, 256, 256) end
  local batch = love.graphics.newSpriteBatch(img, n, "stream")
  local m = sprites(n)
  local w, h = W - 16, H - 16

  local function frame()
    love.event.pump()
    for i = 1, n do
      local v = m[i]
      local x, y = v.x, v.y
      if x < 0 then x = x + w elseif x >= w then x = x - w end
      if y < 0 then y = y + h elseif y >= h then y = y - h end
      v.x = x + v.hspeed
      v.y = y + v.vspeed
    end
    batch:clear()
    for i = 1, n do
      local v = m[i]
      batch:add(quads[v.frame], v.x, v.y)
    end
    love.graphics.clear(0x10 / 255, 0x18 / 255, 0x20 / 255, 1)
    love.graphics.draw(batch)
    love.graphics.present()
    gl.glFinish()
  end

  for _ = 1, 10 do frame() end
  local start = love.timer.getTime()
  for _ = 1, frames do frame() end
  local elapsed = love.timer.getTime() - start
  io.write(string.format("love sprites=%d frames=%d ms_per_frame=%.3f\n", n, frames, elapsed * 1000 / frames))
  io.write(string.format("RESULT %.4f ms\n", elapsed * 1000 / frames))
  io.flush()
  return function() return 0 end
end
