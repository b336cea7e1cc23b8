-- BENCH_PEER_MODULES=all keeps the peer's default modules (for its idle
-- memory as a player gets it); otherwise those the frame does not use are off.
function love.conf(t)
  t.window.width = 1024
  t.window.height = 768
  t.window.vsync = 0
  if os.getenv("BENCH_PEER_MODULES") ~= "all" then
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
  end
end
