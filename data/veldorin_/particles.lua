-- Particles: while a touch is down, sparks stream from it, fly up, fall back,
-- shrink, spin and fade from yellow to a clear red. Their sheet is drawn
-- first, so the spinner covers the point they come from.
do
  local sheet = tavoSpriteSheet(1, 600, 0, 1)
  sheet:loadTexture("level_pack/spark.png", 0)
  sheet:setBlendMode(1)  -- the spark and the particle colours are premultiplied
  tavoRenderer():addAtStart(sheet)

  local spark = tavoSprite()
  spark:setWidth(16)
  spark:setHeight(16)
  spark:setTexWidth(16)
  spark:setTexHeight(16)

  local sparks = ParticleSystem(spark, sheet, 600)
  sparks:setEmissionRate(300)
  sparks:setParticleLife(0.6, 1.4)
  sparks:setDirection(-math.pi / 2)
  sparks:setSpread(math.pi / 3)
  sparks:setSpeed(120, 260)
  sparks:setGravity(300)
  sparks:setTangentialAcceleration(-40, 40)
  sparks:setSize(1.0, 0.3, 0.4)
  sparks:setSpin(0, 8)
  sparks:setRotation(0, 2 * math.pi)
  sparks:setStartColor(255, 220, 120, 255)
  sparks:setEndColor(255, 60, 0, 0)
  sparks:stop()

  local last_ms
  local particles_update = tavo.update
  function tavo.update(ms)
    particles_update(ms)
    -- tavo.update gets the time since start; the system steps in seconds.
    local dt = last_ms and (ms - last_ms) / 1000 or 0
    last_ms = ms
    sparks:update(dt)
  end

  local particles_touch_down, particles_touch_moved, particles_touch_up =
    tavo.touch.down, tavo.touch.moved, tavo.touch.up
  function tavo.touch.down(x, y, id)
    particles_touch_down(x, y, id)
    sparks:setPosition(x, y)
    sparks:start()
  end
  function tavo.touch.moved(x, y, id)
    particles_touch_moved(x, y, id)
    sparks:setPosition(x, y)
  end
  function tavo.touch.up(x, y, id)
    particles_touch_up(x, y, id)
    sparks:stop()
  end

  local particles_draw = tavo.draw
  function tavo.draw()
    particles_draw()
    sparks:draw()
  end
end
