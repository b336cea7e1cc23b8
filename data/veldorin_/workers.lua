-- Background worker: reads the news file through cURL on its own thread (a
-- file:// URL under the data folder, so no network) and prints what its
-- callback receives on the main thread. The worker is not kept: it stays
-- alive until its callback has run.
do
  local news = tavoAsycCurl()
  news:process([[
    local path = tavo.bundle_root .. "veldorin_/news.txt"
    local url = "file://" .. path:gsub("[^%w%-%._~/]", function(c) return string.format("%%%02X", c:byte()) end)
    local c = cURL.easy_init()
    local body = {}
    c:setopt(cURL.OPT_URL, url)
    c:setopt(cURL.OPT_WRITEFUNCTION, function(s, len) body[#body + 1] = s return len, nil end)
    local code, message = c:perform()
    if code ~= 0 then return "error " .. code .. ": " .. tostring(message) end
    return table.concat(body)
  ]], function(text)
    print("worker read: " .. (tostring(text):gsub("%s+$", "")))
  end)
end
