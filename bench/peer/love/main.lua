-- The peer's side of the comparisons, made to draw the frame our renderer
-- draws: a 1024x1024 canvas cleared every frame with the workload drawn into
-- it scaled 1 x 4/3, then the window cleared and the canvas drawn onto it
-- through a one-line copy shader with replace blending, scaled 1 x 3/4; then
-- the text on the window. The workload is BENCH_SPRITES animated 16x16
-- sprites from the atlas BENCH_ATLAS (made with mipmaps, linear filter,
-- nearest mipmap filter), one sprite batch; the text BENCH_TEXT_CHARS
-- characters. Runs BENCH_FRAMES frames, then quits.
local report = dofile(os.getenv("BENCH_REPORT"))
local frames, limit, canvas, copy, font, lines
local count, batch, quads, xs, ys, durations = 0
local t = 0

-- A file from outside the game's own folder, as the peer's file data.
local function fileData(path, name)
  local file = assert(io.open(path, "rb"))
  local bytes = file:read("*a")
  file:close()
  return love.filesystem.newFileData(bytes, name)
end

-- The atlas as an image with mipmaps; milliseconds the call took.
local function loadAtlas(path)
  local t0 = report.clock()
  local image = love.graphics.newImage(love.image.newImageData(fileData(path, "atlas.png")), {mipmaps = true})
  return image, report.clock() - t0
end

function love.load()
  limit = tonumber(os.getenv("BENCH_FRAMES") or "60")
  frames = 0
  canvas = love.graphics.newCanvas(1024, 1024)
  copy = love.graphics.newShader("vec4 effect(vec4 c, Image t, vec2 uv, vec2 p) { return Texel(t, uv); }")

  local atlasPath = os.getenv("BENCH_ATLAS")
  if atlasPath then
    local image, ms = loadAtlas(atlasPath)
    local _, again = loadAtlas(atlasPath)
    report.say(string.format("atlas loaded in %.1f ms, again in %.1f ms", ms, again))
    image:setFilter("linear", "linear")
    image:setMipmapFilter("nearest")
    count = tonumber(os.getenv("BENCH_SPRITES") or "0")
    batch = love.graphics.newSpriteBatch(image, math.max(count, 1), "stream")
    -- Four 16x16 frames along the top row, as our sheet cuts them.
    quads = {}
    for f = 0, 3 do quads[f] = love.graphics.newQuad(f * 16, 0, 16, 16, image:getDimensions()) end
    xs, ys, durations = {}, {}, {}
    for i = 1, count do
      xs[i], ys[i], durations[i] = (i * 37) % 1024, (i * 53) % 768, 50 + i % 50
    end
  end

  local chars = tonumber(os.getenv("BENCH_TEXT_CHARS") or "0")
  if chars > 0 then
    lines = dofile(os.getenv("BENCH_TEXT_LINES"))(chars)
    -- Our font file; our size 14 at 96 dots per inch is an em of 18.67 pixels.
    font = love.graphics.newFont(fileData(os.getenv("BENCH_FONT"), "DejaVuSans.ttf"), 19)
  end
end

function love.update()
  report.tick()
end

function love.draw()
  t = t + 16
  love.graphics.setCanvas(canvas)
  love.graphics.clear(0, 0, 0, 0)
  if count > 0 then
    batch:clear()
    local dx = t % 1024
    for i = 1, count do
      batch:add(quads[math.floor(t / durations[i]) % 4], (xs[i] + dx) % 1024, ys[i], 0, 1, 1, 8, 8)
    end
    love.graphics.draw(batch, 0, 0, 0, 1, 4 / 3)
  end
  love.graphics.setCanvas()
  love.graphics.clear(0, 0, 0, 1)
  love.graphics.setShader(copy)
  love.graphics.setBlendMode("replace")
  love.graphics.draw(canvas, 0, 0, 0, 1, 3 / 4)
  love.graphics.setShader()
  love.graphics.setBlendMode("alpha")
  if lines then
    love.graphics.setFont(font)
    love.graphics.setColor(1, 1, 1, 1)
    for i = 1, #lines do
      local l = lines[i]
      love.graphics.print(l.text, l.x, l.y - 15)
    end
  end
  frames = frames + 1
  if frames >= limit then love.event.quit() end
end
