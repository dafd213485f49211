-- The sprite benchmark's scene in LÖVE: N 16 x 16 sprites (16 frames of one
-- 256 x 256 image) at positions that move every frame, refilled into a
-- sprite batch each frame and drawn; then present and glFinish. Prints the
-- mean ms per frame over the timed frames (also as "RESULT <ms> ms").
-- Arguments: sprite count, timed frames (after 10 warm-up frames).
local ffi = require("ffi")
ffi.cdef [[ void glFinish(void); ]]
local gl = ffi.load("libGL.so.1")

local W, H = 1200, 720

-- The same start positions and velocities as bench/sprites.cpp.
local function movers(n)
    local s = 12345
    local function nextf()
        s = (s * 1103515245 + 12345) % 4294967296
        return math.floor(s / 256) % 65536 / 65536
    end
    local m = {}
    for i = 1, n do
        local x0 = nextf() * (W - 16)
        local y0 = nextf() * (H - 16)
        local vx = nextf() * 4 - 2
        local vy = nextf() * 4 - 2
        m[i] = {x0, y0, vx, vy}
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
    local n = tonumber(args[1]) or 1000
    local frames = tonumber(args[2]) or 100
    local img = image()
    local quads = {}
    for f = 0, 15 do quads[f] = love.graphics.newQuad(f * 16, 0, 16, 16, 256, 256) end
    local batch = love.graphics.newSpriteBatch(img, n, "stream")
    local m = movers(n)
    local w, h = W - 16, H - 16
    local fmod = math.fmod

    local function frame(t)
        love.event.pump()
        batch:clear()
        for i = 1, n do
            local v = m[i]
            local x = fmod(v[1] + v[3] * t, w)
            local y = fmod(v[2] + v[4] * t, h)
            if x < 0 then x = x + w end
            if y < 0 then y = y + h end
            batch:add(quads[(i - 1) % 16], x, y)
        end
        love.graphics.clear(0x10 / 255, 0x18 / 255, 0x20 / 255, 1)
        love.graphics.draw(batch)
        love.graphics.present()
        gl.glFinish()
    end

    for t = 0, 9 do frame(t) end
    local start = love.timer.getTime()
    for t = 10, 9 + frames do frame(t) end
    local elapsed = love.timer.getTime() - start
    local pw, ph = love.graphics.getPixelDimensions()
    io.write(string.format("love sprites=%d frames=%d ms_per_frame=%.3f size=%dx%d\n", n, frames, elapsed * 1000 / frames, pw, ph))
    io.write(string.format("RESULT %.4f ms\n", elapsed * 1000 / frames))
    io.flush()
    return function() return 0 end
end
