-- Backdrop: a parallax star field behind everything. It drifts with time,
-- and dragging a finger across the screen speeds the flight; far stars move
-- slowly, near ones fast, and stars that leave on the left come back on the
-- right.
do
  local sheet = tavoSpriteSheet(2, 256, 1, 1)
  sheet:loadTexture("space_pack/stars.png", 0)
  tavoRenderer():addAtStart(sheet)  -- drawn first, under every other sheet

  local field = OrvStarField(sheet, 160)
  for i = 0, 3 do
    local star = tavoSprite()
    star:setWidth(16)
    star:setHeight(16)
    star:setTexX(i * 16)
    star:setTexY(0)
    star:setTexWidth(16)
    star:setTexHeight(16)
    field:addStarSprite(star)  -- the field keeps the sprite
  end
  field:setScale(0.5, 1.25)
  field:setRate(0.15, 1.5)
  field:fillStarField()

  local camera, dragged = 0, 0
  local last_x

  local stars_update = tavo.update
  function tavo.update(ms)
    stars_update(ms)
    camera = ms * 0.06 + dragged
  end

  local stars_touch_down, stars_touch_moved = tavo.touch.down, tavo.touch.moved
  function tavo.touch.down(x, y, id)
    stars_touch_down(x, y, id)
    last_x = x
  end
  function tavo.touch.moved(x, y, id)
    if stars_touch_moved then stars_touch_moved(x, y, id) end
    -- Either way across the screen flies forward: stars only come back on
    -- the right.
    if last_x then dragged = dragged + math.abs(x - last_x) end
    last_x = x
  end

  local stars_draw = tavo.draw
  function tavo.draw()
    stars_draw()
    field:draw(camera, 0)
  end
end
