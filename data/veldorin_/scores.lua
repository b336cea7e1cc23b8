-- Scores: a round of keep-it-up on the right of the screen. A ball drops from
-- the top; every touch near it knocks it back up and scores a point; when it
-- falls off the bottom the round is over. Each game over is logged as an
-- analytics event; the player's new best score is saved to the backend, and
-- the five best scores stored there are shown until the next round starts.
-- With a shared backend server those are everyone's.
do
  local g = tavoGraphics()
  local font = tavoFont()
  font:load("fonts/DejaVuSans.ttf", 16)
  local analytics = tavoAnalytics()

  local START_X, START_Y = 860, 120
  local GRAVITY, KICK, REACH = 0.25, -10, 90  -- pixels per frame squared, per frame, pixels
  local PAUSE = 180                           -- frames the scores stay up after a game over
  local ball = {x = START_X, y = START_Y, vy = 0}
  local score, round = 0, 0
  local best, mine = 0, 0  -- the best stored (everyone's, with a server), and this player's this run
  local top = {}
  local pause = 0

  local function load_top()
    local q = tavoParseQuery("Score")
    q:descendingOrder("score")
    q:limit(5)
    q:findObjects(function(results, why)
      if not results then
        print("scores: the best scores cannot be read (" .. tostring(why) .. ")")
        return
      end
      top = {}
      for i, s in ipairs(results) do top[i] = string.format("%d.  %d", i, s:getObject("score")) end
      if results[1] then best = math.max(best, results[1]:getObject("score")) end
      print("scores: top five: " .. (#top > 0 and table.concat(top, ", ") or "none yet"))
    end)
  end
  load_top()

  local function game_over()
    round = round + 1
    print(string.format("scores: game over in round %d with %d (best %d)", round, score, best))
    analytics:logEvent("game_over", {round = round, score = score, best = best})
    if score > mine then
      local saved = score
      mine = saved
      best = math.max(best, saved)
      local s = tavoParseObject("Score")
      s:setObject(saved, "score")
      s:setObject(round, "round")
      s:save(function(ok, why)
        if ok then
          print("scores: saved the best score " .. saved)
        else
          print("scores: the best score was not saved (" .. tostring(why) .. ")")
        end
        load_top()
      end)
    else
      load_top()
    end
    pause = PAUSE
  end

  local scores_update = tavo.update
  function tavo.update(ms)
    scores_update(ms)
    if pause > 0 then
      pause = pause - 1
      if pause == 0 then
        ball = {x = START_X, y = START_Y, vy = 0}
        score = 0
      end
      return
    end
    ball.vy = ball.vy + GRAVITY
    ball.y = ball.y + ball.vy
    if ball.y > g:getHeight() + 20 then game_over() end
  end

  local scores_touch_down = tavo.touch.down
  function tavo.touch.down(x, y, id)
    scores_touch_down(x, y, id)
    if pause == 0 and math.abs(x - ball.x) < REACH and math.abs(y - ball.y) < REACH then
      ball.vy = KICK
      score = score + 1
    end
  end

  local scores_draw = tavo.draw
  function tavo.draw()
    scores_draw()
    if pause == 0 then
      g:setColor(250, 200, 60)
      g:drawCircle(ball.x, ball.y, 16)
    end
    g:setColor(255, 255, 255)
    font:draw(string.format("score %d   best %d", score, best), 790, 74)
    if pause > 0 then
      font:draw("game over - the best scores:", 790, 104)
      for i, line in ipairs(top) do font:draw(line, 810, 104 + i * 22) end
    end
  end
end
