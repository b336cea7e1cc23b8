-- Our side of the text comparison: the frame the renderer always draws (its
-- frame buffer cleared, the post-pass onto the cleared window), then the
-- text drawn straight to the window. TAVO_TEXT_CHARS characters a frame.
local chars = tonumber(os.getenv("TAVO_TEXT_CHARS") or "1000")
local lines = dofile(os.getenv("TAVO_TEXT_LINES"))(chars)
local g = tavoGraphics()
g:setFrameRate(0)  -- as fast as it goes, like the peer with vsync off
local font = tavoFont()
font:load("fonts/DejaVuSans.ttf", 14)

function tavo.draw()
  g:setColor(255, 255, 255)
  for i = 1, #lines do
    local l = lines[i]
    font:draw(l.text, l.x, l.y)
  end
end
