-- The example game: answers touches and keys, counts frames.
local frames = 0
local last_report = 0

function tavo.update(ms)
  frames = frames + 1
  if ms - last_report >= 1000 then
    last_report = ms
    print(string.format("frame %d at %d ms", frames, ms))
  end
end

function tavo.draw()
end

function tavo.touch.down(x, y, id)
  print(string.format("touch %d down at %d,%d", id, x, y))
end

function tavo.touch.up(x, y, id)
  print(string.format("touch %d up at %d,%d", id, x, y))
end

function tavo.touch.double_tap(x, y, id)
  print(string.format("double tap at %d,%d", x, y))
end

function tavo.key.pressed(key)
  print("key " .. key)
end

function tavo.key.released(key)
end

function tavo.gotFocus()
  print("focus back")
end

function tavo.exit()
  print(string.format("exit after %d frames", frames))
end

print("core.lua running, data in " .. tostring(tavo.bundle_root))

-- Sound: a touch changes the drone's pitch and plays the blip sample of the
-- level pack; the trigger goes out on the patch's next "toOF" bang.
local sound = tavoPd()
local sound_touch_down = tavo.touch.down
function tavo.touch.down(x, y, id)
  if sound_touch_down then sound_touch_down(x, y, id) end
  -- two octaves up from A2 left to right; louder towards the bottom
  sound:addTrigger(45 + math.floor(x / 1024 * 24), 0.2 + 0.6 * y / 768)
end

-- Content packs through the virtual file system, and an XML file as tables.
do
  local fs = PFileSystem()
  for _, path in ipairs({"levels/level1.txt", "level_pack/readme.txt"}) do
    local text = fs:getString(path)
    print(path .. ": " .. (text and (text:gsub("%s+$", "")) or "(not found)"))
  end

  local credits = LuaXML_ParseFile(tavo.bundle_root .. "veldorin_/credits.xml")[1]
  if credits then
    for i = 1, credits.n or 0 do
      local line = credits[i]
      if type(line) == "table" then
        print(string.format("%s credits: %s: %s", credits.attr.title, line.attr.role, line[1]))
      end
    end
  end
end

-- Drawing: the level pack's spinner follows the touch, animating, circled by
-- eight smaller copies that turn as they go round.
do
  local sheet = tavoSpriteSheet(2, 64, 0, 1)
  sheet:loadTexture("level_pack/spinner.png", 0)
  tavoRenderer():setSpriteSheet(sheet)

  local spinner = tavoSprite()
  spinner:setWidth(32)
  spinner:setHeight(32)
  spinner:setTexWidth(32)
  spinner:setTexHeight(32)
  spinner:setTotalFrames(4)
  spinner:setFrameDuration(120)
  spinner:setFrameSkip(1)
  spinner:setLoops(-1)

  local at_x, at_y = 512, 384
  local now = 0

  local drawing_update = tavo.update
  function tavo.update(ms)
    drawing_update(ms)
    now = ms
    sheet:update(ms)
  end

  local drawing_touch_down, drawing_touch_moved = tavo.touch.down, tavo.touch.moved
  function tavo.touch.down(x, y, id)
    drawing_touch_down(x, y, id)
    at_x, at_y = x, y
  end
  function tavo.touch.moved(x, y, id)
    drawing_touch_moved(x, y, id)
    at_x, at_y = x, y
  end

  local drawing_draw = tavo.draw
  function tavo.draw()
    drawing_draw()
    for i = 0, 7 do
      local a = now / 1500 + i * math.pi / 4
      sheet:addCenterRotatedTile(spinner, at_x + 120 * math.cos(a), at_y + 120 * math.sin(a), 0, 0, 1,
                                 math.deg(a) * 2)
    end
    sheet:addCenteredTile(spinner, at_x, at_y, 1, 0, 3)
  end
end
dofile(tavo.bundle_root .. "veldorin_/physics.lua")
dofile(tavo.bundle_root .. "veldorin_/stars.lua")
dofile(tavo.bundle_root .. "veldorin_/text.lua")
dofile(tavo.bundle_root .. "veldorin_/osc.lua")
dofile(tavo.bundle_root .. "veldorin_/overlay.lua")
dofile(tavo.bundle_root .. "veldorin_/particles.lua")
dofile(tavo.bundle_root .. "veldorin_/workers.lua")
dofile(tavo.bundle_root .. "veldorin_/backdrop.lua")
dofile(tavo.bundle_root .. "veldorin_/player.lua")
dofile(tavo.bundle_root .. "veldorin_/scores.lua")
dofile(tavo.bundle_root .. "veldorin_/help.lua")
