-- The window the LÖVE benchmark games share (each game's conf.lua is a link
-- to this file): 1200 x 720, titled by the game's folder without its
-- "love_", no vertical-blank wait, no audio, joystick or physics.
function love.conf(t)
    t.window.title = love.filesystem.getSource():match("love_([^/]+)/*$") or "benchmark"
    t.window.width = 1200
    t.window.height = 720
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end
