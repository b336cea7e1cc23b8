-- Our side of the comparisons with the peer: the frame the renderer always
-- draws (its frame buffer cleared, the post-pass onto the cleared window)
-- with BENCH_SPRITES animated 16x16 sprites from the level pack's atlas (a
-- sheet's texture, made with mipmaps) in the frame buffer, and
-- BENCH_TEXT_CHARS characters of text straight on the window.
local report = dofile(os.getenv("BENCH_REPORT"))
local g = tavoGraphics()
g:setFrameRate(0)  -- as fast as it goes, like the peer with vsync off

local count, sheet, sprites, xs, ys = 0
if os.getenv("BENCH_ATLAS") then
  -- The atlas as a sheet's texture; milliseconds the load took.
  local function loadAtlas(into)
    local t0 = report.clock()
    into:loadTexture("level_pack/spinner.png", 0)
    return report.clock() - t0
  end
  count = tonumber(os.getenv("BENCH_SPRITES") or "0")
  sheet = tavoSpriteSheet(1, math.max(count, 1), 0, 1)
  local ms = loadAtlas(sheet)
  local again = loadAtlas(tavoSpriteSheet(1, 1, 0, 1))
  report.say(string.format("atlas loaded in %.1f ms, again in %.1f ms", ms, again))
  tavoRenderer():setSpriteSheet(sheet)
  sprites, xs, ys = {}, {}, {}
  for i = 1, count do
    local s = tavoSprite()
    s:setWidth(16) s:setHeight(16)
    s:setTotalFrames(4) s:setFrameDuration(50 + i % 50) s:setLoops(-1) s:setFrameSkip(1)
    sprites[i], xs[i], ys[i] = s, (i * 37) % 1024, (i * 53) % 768
  end
end

local font, lines
local chars = tonumber(os.getenv("BENCH_TEXT_CHARS") or "0")
if chars > 0 then
  lines = dofile(os.getenv("BENCH_TEXT_LINES"))(chars)
  font = tavoFont()
  font:load("fonts/DejaVuSans.ttf", 14)
end

function tavo.update()
  report.tick()
end

local t = 0
function tavo.draw()
  t = t + 16
  if count > 0 then
    sheet:update(t)
    local dx = t % 1024
    for i = 1, count do
      sheet:addCenteredTile(sprites[i], (xs[i] + dx) % 1024, ys[i])
    end
  end
  if lines then
    g:setColor(255, 255, 255)
    for i = 1, #lines do
      local l = lines[i]
      font:draw(l.text, l.x, l.y)
    end
  end
end
