-- The player: signed in at start; once in, the game greets the player by
-- alias and reports progress on its first achievement (the store keeps the
-- highest percent, so the screen shows it from the first run on).
do
  local gk = tavoGK()
  gk:connect(function()
    print("player: signed in as " .. tostring(gk:getAlias()))
    gk:reportAchievementProgress("veldorin.first_steps", 25, function(failed)
      print("player: achievement " .. (failed and "not reported" or "reported"))
    end)
  end)
end
