-- Physics: discs drop from the top of the screen onto a paddle that follows
-- the touch. The world has no gravity, so the script moves the discs itself;
-- each disc that hits the paddle plays the blip through the Pd bridge and is
-- destroyed. Everything is drawn as entities behind the spinner, with one
-- faint backdrop disc that scrolls at a third of the camera's speed.
do
  local world = TavoBox2d()
  tavoComponentManager():addComponent(world)
  local sound = tavoPd()

  local sheet = tavoSpriteSheet(2, 64, 1, 1)
  sheet:loadTexture("level_pack/spinner.png", 0)
  tavoRenderer():addAtStart(sheet)
  local disc = tavoSprite()  -- the spinner's first frame
  disc:setTexWidth(32)
  disc:setTexHeight(32)

  local function entity(w, h, layer)
    local e = QelEntity()
    e:setSprite(disc)
    e:setSheet(sheet)
    e:setWidth(w)
    e:setHeight(h)
    e:setLayer(layer)
    return e
  end

  -- The paddle sits a little below the finger, so the finger does not hide it.
  local paddle_x, paddle_y = 512, 680
  local paddle = TavoBox2dRect(world, paddle_x, paddle_y, 60, 8, 0, 0, 0.5, false)
  paddle:setData({kind = "paddle"})
  local paddle_look = entity(120, 16, 1)

  local backdrop = entity(100, 100, 0)
  backdrop:setScrollFactor(0.3, 0.3)
  backdrop:setPosition(60, 620)
  backdrop:setTint(255, 255, 255, 60)

  local discs, spawned, frame = {}, 0, 0
  local speed, every, size = 6, 20, 10  -- pixels per frame, frames between discs, half size

  world:setStartCallback(function(a, b)
    local d = (a and a.kind == "disc") and a or b
    local other = d == a and b or a
    if not (d and d.kind == "disc" and other and other.kind == "paddle") then return end
    local hit = discs[d.id]
    if not hit then return end
    -- the drone's pitch from where it hit, the blip at full gain
    sound:addTrigger(45 + math.floor(hit.x / 1024 * 24), 0.8)
    print(string.format("disc %d hit the paddle", d.id))
    hit.body:destroy()
    discs[d.id] = nil
  end)

  local function follow(x, y)
    paddle_x, paddle_y = x, math.min(y + 140, 740)
    paddle:setPosition(paddle_x, paddle_y)
  end

  local physics_touch_down, physics_touch_moved = tavo.touch.down, tavo.touch.moved
  function tavo.touch.down(x, y, id)
    physics_touch_down(x, y, id)
    follow(x, y)
  end
  function tavo.touch.moved(x, y, id)
    physics_touch_moved(x, y, id)
    follow(x, y)
  end

  local physics_update = tavo.update
  function tavo.update(ms)
    physics_update(ms)
    frame = frame + 1
    if frame % every == 0 then
      spawned = spawned + 1
      local x = 80 + (spawned * 197) % 820
      local body = TavoBox2dRect(world, x, -size * 2, size, size, 1, 0, 0.5, false)
      body:setData({kind = "disc", id = spawned})
      discs[spawned] = {body = body, x = x, y = -size * 2, look = entity(size * 2, size * 2, 1)}
    end
    for id, d in pairs(discs) do
      d.y = d.y + speed
      if d.y > 768 + size then
        d.body:destroy()
        discs[id] = nil
      else
        d.body:setPosition(d.x, d.y)
      end
    end
  end

  local physics_draw = tavo.draw
  function tavo.draw()
    physics_draw()
    backdrop:setCamera(paddle_x - 512, 0, 1)
    backdrop:draw()
    paddle_look:setPosition(paddle_x - 60, paddle_y - 8)
    paddle_look:draw()
    for _, d in pairs(discs) do
      d.look:setPosition(d.x - size, d.y - size)
      d.look:draw()
    end
  end
end
