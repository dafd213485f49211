-- The physics benchmark's scene in LÖVE's love.physics: a static floor
-- (1,200 x 20 pixels) and N dynamic 16 x 16 boxes in 50 columns above it, at
-- 0.1 metres per pixel, gravity 10 m/s^2, density 1, friction 0.2; 300 steps
-- of 1/60 s with 10 velocity and 10 position iterations, as
-- bench/physics_boxes.cpp does. Prints the mean microseconds per step
-- (best of three runs), also as "RESULT <us> us".
-- Arguments: box count.
local S = 0.1

local function run(n)
    love.physics.setMeter(1)
    local world = love.physics.newWorld(0, 10, true)
    local floor = love.physics.newBody(world, 850 * S, 700 * S, "static")
    love.physics.newFixture(floor, love.physics.newRectangleShape(1200 * S, 20 * S), 0)
    local box = love.physics.newRectangleShape(16 * S, 16 * S)
    for i = 0, n - 1 do
        local x = 400 + (i % 50) * 18
        local y = 600 - math.floor(i / 50) * 18
        local body = love.physics.newBody(world, x * S, y * S, "dynamic")
        local f = love.physics.newFixture(body, box, 1)
        f:setFriction(0.2)
    end
    local start = love.timer.getTime()
    for _ = 1, 300 do world:update(1 / 60, 10, 10) end
    local elapsed = love.timer.getTime() - start
    world:destroy()
    return elapsed * 1e6 / 300
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    local n = tonumber(args[1]) or 1000
    local best = math.huge
    for _ = 1, 3 do best = math.min(best, run(n)) end
    io.write(string.format("love physics boxes=%d us_per_step=%.1f\n", n, best))
    io.write(string.format("RESULT %.1f us\n", best))
    io.flush()
    return function() return 0 end
end
