-- The text both games draw: `chars` characters, 50 to a line, each line at
-- its place in columns of 40 lines.
return function(chars)
  local words = "The quick brown fox jumps over the lazy dog, 0123456789 times! "
  local lines = {}
  for i = 1, chars, 50 do
    local from = (i * 7) % #words
    local n = #lines + 1
    lines[n] = {
      text = (words .. words):sub(from + 1, from + math.min(50, chars - i + 1)),
      x = 20 + math.floor(n / 40) * 200,
      y = 20 + (n % 40) * 18,
    }
  end
  return lines
end
