-- Text: the credits laid out in a column (their height printed at start) and
-- a caption drawn along the bottom of every frame.
do
  local font = tavoFont()
  font:load("fonts/DejaVuSans.ttf", 18)

  local parts = {}
  local credits = LuaXML_ParseFile(tavo.bundle_root .. "veldorin_/credits.xml")[1]
  if credits then
    for i = 1, credits.n or 0 do
      local line = credits[i]
      if type(line) == "table" then parts[#parts + 1] = line.attr.role .. " by " .. line[1] end
    end
  end
  local credits_text = "Veldorin: " .. table.concat(parts, ", ") .. "."
  local column, line_height = 180, 24
  print(string.format("credits text: %d pixels down to its last line in a column of %d",
                      font:getHeightWrap(credits_text, 0, 0, column, line_height), column))

  local g = tavoGraphics()
  local caption = "Veldorin - touch to move the spinner"
  local caption_x = (g:getWidth() - font:getWidth(caption)) / 2

  local text_draw = tavo.draw
  function tavo.draw()
    text_draw()
    g:setColor(255, 230, 160)
    font:draw(caption, caption_x, g:getHeight() - 24)
    g:setColor(255, 255, 255)
  end
end
