-- The benchmark window: 1200 x 720, no vertical-blank wait, no audio.
function love.conf(t)
    t.window.title = "sprites"
    t.window.width = 1200
    t.window.height = 720
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end
