-- What both games (and our example game, for start-up and memory) say
-- besides drawing: `clock()` is a wall clock in milliseconds, `tick()` is
-- called once a frame and says when the first frame is done (at the second
-- frame's start) and, on frame BENCH_MEMORY_AT, the process's memory from
-- /proc/self/smaps_rollup. Lines are flushed at once: the runner reads them
-- through a pipe as they come.
local ffi = require("ffi")
pcall(ffi.cdef, "typedef struct { long sec, nsec; } bench_timespec; int clock_gettime(int, bench_timespec*);")
local now = ffi.new("bench_timespec")

local function clock()
  ffi.C.clock_gettime(1, now)  -- CLOCK_MONOTONIC
  return tonumber(now.sec) * 1e3 + tonumber(now.nsec) / 1e6
end

local function say(text)
  io.stdout:write(text, "\n")
  io.stdout:flush()
end

local wanted = {Rss = true, Shared_Clean = true, Shared_Dirty = true, Private_Clean = true, Private_Dirty = true}
local memoryAt = tonumber(os.getenv("BENCH_MEMORY_AT") or "-1")
local frame = 0
local function tick()
  frame = frame + 1
  if frame == 2 then say("first frame done") end
  if frame == memoryAt then
    local file = io.open("/proc/self/smaps_rollup")
    local fields = {}
    for line in file:lines() do
      local name, kb = line:match("^([%w_]+):%s+(%d+) kB")
      if wanted[name] then fields[#fields + 1] = name .. " " .. kb end
    end
    file:close()
    say("memory kB: " .. table.concat(fields, ", "))
  end
end

return {clock = clock, say = say, tick = tick}
