-- Backdrop: a nebula low in the sky to the right, under the stars and
-- everything else, turning slowly. Its texture is PVRTC-compressed
-- (backdrop.pvr, written by scripts/make_backdrop_pvr.py) and fades to black
-- well inside its edges, so the quad's corners vanish against the sky.
do
  local sheet = tavoSpriteSheet(1, 4, 0, 1)
  -- PVR textures load by a plain file path. The loader may go: the sheet
  -- keeps the texture.
  tavoPVRtoSpriteSheet():load(sheet, tavo.bundle_root .. "veldorin_/backdrop.pvr")
  sheet:setupTexture()
  tavoRenderer():addAtStart(sheet)  -- drawn first, under the stars

  local nebula = tavoSprite()
  nebula:setWidth(256)
  nebula:setHeight(256)
  nebula:setTexWidth(256)
  nebula:setTexHeight(256)

  local turn = 0
  local backdrop_update = tavo.update
  function tavo.update(ms)
    backdrop_update(ms)
    turn = (ms / 250) % 360  -- four degrees a second
  end

  local backdrop_draw = tavo.draw
  function tavo.draw()
    backdrop_draw()
    sheet:addCenterRotatedTile(nebula, 840, 560, 0, 0, 1.4, turn)
  end
end
