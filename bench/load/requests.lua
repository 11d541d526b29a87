-- wrk script: cycles through the request targets in $SCORE_TARGETS, one per request, so
-- every request stores a score for one of many players. With $WRK_THREADS threads, thread
-- k sends targets k, k + threads, ...: no two threads send the same target, so a file of
-- rising scores gives a new best on every request until it wraps.
local threads_made = 0
setup = function(thread)
    thread:set("id", threads_made)
    threads_made = threads_made + 1
end

local targets = {}
local step = tonumber(os.getenv("WRK_THREADS") or "1")
local i = 0
init = function()
    local k = 0
    for line in io.lines(os.getenv("SCORE_TARGETS")) do
        if k % step == (id or 0) then targets[#targets + 1] = line end
        k = k + 1
    end
end
request = function()
    i = i % #targets + 1
    return wrk.format("GET", targets[i])
end
