-- An empty LÖVE game. With no argument it quits after its first presented
-- frame (the start-up measurement). With "frames N" it clears and presents
-- N frames after 10 warm-up frames, waiting for the GPU after each, and prints
-- "RESULT <ms per frame> ms" (the empty-frame measurement).
local ffi = require("ffi")
ffi.cdef [[ void glFinish(void); ]]
local gl = ffi.load("libGL.so.1")

function love.run()
    local args = love.arg.parseGameArguments(arg)
    local frames = (args[1] == "frames") and (tonumber(args[2]) or 1000) or 0
    local function frame()
        love.event.pump()
        love.graphics.clear(0x10 / 255, 0x18 / 255, 0x20 / 255, 1)
        love.graphics.present()
        gl.glFinish()
    end
    if frames == 0 then
        frame()
        return function() return 0 end
    end
    for _ = 1, 10 do frame() end
    local start = love.timer.getTime()
    for _ = 1, frames do frame() end
    local elapsed = love.timer.getTime() - start
    io.write(string.format("RESULT %.4f ms\n", elapsed * 1000 / frames))
    io.flush()
    return function() return 0 end
end
