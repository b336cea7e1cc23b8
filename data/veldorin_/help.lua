-- Help page and name field: "H" shows the help page over the game (its "Back
-- to the game" link closes it); "N" shows a name field and gives it the
-- keyboard, and the name is printed when Return ends the typing.
do
  local help, name_field, typing = nil, nil, false
  local H, N = string.byte("h"), string.byte("n")

  local help_key_pressed = tavo.key.pressed
  function tavo.key.pressed(key)
    help_key_pressed(key)
    if (key == H or key == H - 32) and not help then
      help = tavoWebview("guide")
      help:setCompletionCallback(function()
        print("help page closed")
        help = nil
      end)
    elseif key == N or key == N - 32 then
      if not name_field then
        name_field = tavoKeyboard(312, 24, 400, 44)
        name_field:setBgColor(250, 248, 240)
        name_field:setFontColor(40, 36, 30)
        name_field:setFontSize(24)
      end
      name_field:setVisible(true)
      name_field:openKeyboard()
    end
  end

  local help_update = tavo.update
  function tavo.update(dt)
    help_update(dt)
    local now_typing = name_field ~= nil and name_field:isKeyboardShowing()
    if typing and not now_typing then
      print("name: " .. name_field:getText())
      name_field:setVisible(false)
    end
    typing = now_typing
  end
end
