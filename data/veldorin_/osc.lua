-- OSC: the game listens on a UDP port and sends itself a message on every
-- touch; when the message comes back, an echo of the spinner (a shadow four
-- times its size) moves to the place it names. Another program can move the
-- echo the same way (/veldorin/echo with two ints). When the port is taken
-- the game runs on without it. VELDORIN_OSC_PORT picks another port, or "off".
do
  local setting = os.getenv("VELDORIN_OSC_PORT")
  local port = tonumber(setting) or 57140
  local receiver = tavoOscReceiver()
  local listening, why = false, "turned off"
  if setting ~= "off" then listening, why = receiver:setup(port) end

  if not listening then
    print("osc: not listening on port " .. port .. " (" .. why .. ")")
  else
    print("osc: listening on port " .. port)
    local sender = tavoOsc()
    sender:setup("127.0.0.1", port)
    local incoming = tavoOscMessage()

    -- Drawn before the main sheet, so the echo lies behind the spinner.
    local sheet = tavoSpriteSheet(1, 4, 0, 1)
    sheet:loadTexture("level_pack/spinner.png", 0)
    tavoRenderer():addAtStart(sheet)
    local echo = tavoSprite()
    echo:setWidth(32)
    echo:setHeight(32)
    echo:setTexWidth(32)
    echo:setTexHeight(32)
    local echo_x, echo_y

    local osc_touch_down = tavo.touch.down
    function tavo.touch.down(x, y, id)
      osc_touch_down(x, y, id)
      local m = tavoOscMessage()
      m:setAddress("/veldorin/echo")
      m:addIntArg(x)
      m:addIntArg(y)
      sender:sendMessage(m)
    end

    local osc_update = tavo.update
    function tavo.update(ms)
      osc_update(ms)
      while receiver:getNextMessage(incoming) do
        if incoming:getAddress() == "/veldorin/echo" and incoming:getNumArgs() >= 2 then
          echo_x, echo_y = incoming:getArgAsInt(0), incoming:getArgAsInt(1)
          print(string.format("osc: echo to %d,%d", echo_x, echo_y))
        end
      end
    end

    local osc_draw = tavo.draw
    function tavo.draw()
      osc_draw()
      if echo_x then sheet:addCenteredTile(echo, echo_x, echo_y, 0, 0, 4, 90, 90, 110, 200) end
    end
  end
end
