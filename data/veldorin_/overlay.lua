-- Drawing straight to the screen: a half-transparent band across the top (room
-- for a caption) and a fading trail of dots behind a held touch.
do
  local g = tavoGraphics()
  local trail = {}
  local TRAIL = 12

  local function follow(x, y)
    table.insert(trail, 1, {x, y})
    if #trail > TRAIL then table.remove(trail) end
  end

  local overlay_touch_down, overlay_touch_moved, overlay_touch_up =
    tavo.touch.down, tavo.touch.moved, tavo.touch.up
  function tavo.touch.down(x, y, id)
    overlay_touch_down(x, y, id)
    trail = {}
    follow(x, y)
  end
  function tavo.touch.moved(x, y, id)
    overlay_touch_moved(x, y, id)
    follow(x, y)
  end
  function tavo.touch.up(x, y, id)
    overlay_touch_up(x, y, id)
    trail = {}
  end

  local overlay_draw = tavo.draw
  function tavo.draw()
    overlay_draw()
    g:setBlendMode(1)
    g:setColor(40, 60, 110, 160)
    g:drawRect(0, 0, g:getWidth(), 48)
    for i, p in ipairs(trail) do
      g:setColor(255, 255, 255, math.floor(200 * (1 - (i - 1) / TRAIL)))
      g:drawCircle(p[1], p[2], 10 - (i - 1) * 0.5)
    end
  end
end
