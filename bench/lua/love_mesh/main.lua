-- The vertex-buffer benchmark's frame in LÖVE: 100,000 vertices (position,
-- colour) filled into a mesh each frame and drawn as triangles; then present
-- and glFinish. Prints "love mesh=<n> ms=<mean ms per frame>".
-- Arguments: vertex count, timed frames (after 10 warm-up frames).
local ffi = require("ffi")
ffi.cdef [[ void glFinish(void); ]]
local gl = ffi.load("libGL.so.1")
local W, H = 1200, 720

function love.run()
    local args = love.arg.parseGameArguments(arg)
    local n = tonumber(args[1]) or 100000
    local frames = tonumber(args[2]) or 30
    local mesh = love.graphics.newMesh({{"VertexPosition", "float", 2}, {"VertexColor", "byte", 4}}, n, "triangles", "stream")
    local verts = {}
    for i = 1, n do verts[i] = {0, 0, 1, 1, 1, 1} end
    local function frame(f)
        for i = 0, n - 1 do
            local v = verts[i + 1]
            v[1] = (i * 37 + f) % W
            v[2] = (math.floor(i / 3) * 11) % H + (i % 3) * 8
            local c = (i * 2654435761) % 16777216
            v[3] = (c % 256) / 255
            v[4] = (math.floor(c / 256) % 256) / 255
            v[5] = math.floor(c / 65536) / 255
        end
        mesh:setVertices(verts)
        love.graphics.clear(0.06, 0.09, 0.12)
        love.graphics.draw(mesh)
        love.graphics.present()
        gl.glFinish()
    end
    for f = 1, 10 do frame(f) end
    local t0 = love.timer.getTime()
    for f = 1, frames do frame(f + 10) end
    local ms = (love.timer.getTime() - t0) * 1000 / frames
    print(string.format("love mesh=%d ms=%.3f", n, ms))
    print(string.format("RESULT %.3f ms", ms))
    return function() return 0 end
end
