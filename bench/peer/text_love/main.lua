-- The peer's side of the text comparison, made to draw the frame our renderer
-- draws: a 1024x1024 canvas cleared every frame (the workload, here none,
-- would go into it scaled 1 x 4/3), then the window cleared and the canvas
-- drawn onto it through a one-line copy shader with replace blending, scaled
-- 1 x 3/4; then the text on the window. Runs FRAMES frames, then quits.
local frames, limit, canvas, copy, font, lines

function love.load()
  limit = tonumber(os.getenv("PEER_FRAMES") or "60")
  local chars = tonumber(os.getenv("PEER_TEXT_CHARS") or "1000")
  lines = dofile(os.getenv("PEER_TEXT_LINES"))(chars)
  frames = 0
  canvas = love.graphics.newCanvas(1024, 1024)
  copy = love.graphics.newShader("vec4 effect(vec4 c, Image t, vec2 uv, vec2 p) { return Texel(t, uv); }")
  -- Our font file, from outside the game's own folder; our size 14 at 96
  -- dots per inch is an em of 18.67 pixels.
  local file = assert(io.open(os.getenv("PEER_FONT"), "rb"))
  local bytes = file:read("*a")
  file:close()
  font = love.graphics.newFont(love.filesystem.newFileData(bytes, "DejaVuSans.ttf"), 19)
end

function love.draw()
  love.graphics.setCanvas(canvas)
  love.graphics.clear(0, 0, 0, 0)
  love.graphics.setCanvas()
  love.graphics.clear(0, 0, 0, 1)
  love.graphics.setShader(copy)
  love.graphics.setBlendMode("replace")
  love.graphics.draw(canvas, 0, 0, 0, 1, 3 / 4)
  love.graphics.setShader()
  love.graphics.setBlendMode("alpha")
  love.graphics.setFont(font)
  love.graphics.setColor(1, 1, 1, 1)
  for i = 1, #lines do
    local l = lines[i]
    love.graphics.print(l.text, l.x, l.y - 15)
  end
  frames = frames + 1
  if frames >= limit then love.event.quit() end
end
