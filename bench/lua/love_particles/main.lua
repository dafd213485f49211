-- The particle benchmark's emission in LÖVE: one particle system of 16 x 16
-- disks (the runtime's 64 x 64 disk at size 0.25) streamed over the window
-- with a burst of 50 every 30 frames, lifetimes 30 to 90 frames, speeds 0.5
-- to 2 pixels a frame in any direction, a slight pull down, and three colours
-- over the life with the alpha fading out. LÖVE has no death or step
-- particles, so the stream carries the count they add in bench/particles.cpp
-- (77.5 particle-frames per streamed particle there). Each frame: update by
-- one frame's time, clear, draw, present, glFinish. Prints the mean ms per
-- frame over the timed frames (also as "RESULT <ms> ms").
-- Arguments: particle count, timed frames (after 180 warm-up frames).
local ffi = require("ffi")
ffi.cdef [[ void glFinish(void); ]]
local gl = ffi.load("libGL.so.1")

local W, H = 1200, 720
local FPS = 60

local function disk()
    local data = love.image.newImageData(16, 16)
    for y = 0, 15 do
        for x = 0, 15 do
            local dx, dy = x + 0.5 - 8, y + 0.5 - 8
            local r = math.sqrt(dx * dx + dy * dy) / 8
            local a = math.max(0, math.min(1, (0.9 - r) * 16))
            data:setPixel(x, y, 1, 1, 1, a)
        end
    end
    return love.graphics.newImage(data)
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    local n = tonumber(args[1]) or 1000
    local frames = tonumber(args[2]) or 100
    local ps = love.graphics.newParticleSystem(disk(), n * 2 + 1000)
    ps:setEmissionArea("ellipse", W / 2, H / 2, 0, false)
    ps:setPosition(W / 2, H / 2)
    ps:setParticleLifetime(30 / FPS, 90 / FPS)
    ps:setSpeed(0.5 * FPS, 2 * FPS)
    ps:setSpread(2 * math.pi)
    ps:setLinearAcceleration(0, 0.02 * FPS * FPS, 0, 0.02 * FPS * FPS)
    ps:setSizes(0.2 / 0.25, 0.3 / 0.25)
    ps:setColors(1, 0.5, 0.125, 1, 1, 1, 0.125, 0.8, 0.125, 0.25, 1, 0)
    -- n particles alive at once: the rate times the mean life (77.5 frames).
    ps:setEmissionRate(n / 77.5 * FPS)
    ps:start()
    local dt = 1 / FPS

    local function frame(t)
        love.event.pump()
        if t % 30 == 0 then ps:emit(50) end
        ps:update(dt)
        love.graphics.clear(0x10 / 255, 0x18 / 255, 0x20 / 255, 1)
        love.graphics.draw(ps)
        love.graphics.present()
        gl.glFinish()
    end

    for t = 0, 179 do frame(t) end
    local start = love.timer.getTime()
    for t = 180, 179 + frames do frame(t) end
    local elapsed = love.timer.getTime() - start
    io.write(string.format("love particles=%d alive=%d frames=%d ms_per_frame=%.3f\n", n, ps:getCount(), frames,
                           elapsed * 1000 / frames))
    io.write(string.format("RESULT %.4f ms\n", elapsed * 1000 / frames))
    io.flush()
    return function() return 0 end
end
