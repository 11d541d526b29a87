-- wrk script: cycles through the request targets in $SCORE_TARGETS, one per request, so
-- every request stores a score for one of many players.
local targets = {}
for line in io.lines(os.getenv("SCORE_TARGETS")) do targets[#targets + 1] = line end
local i = 0
request = function()
    i = i % #targets + 1
    return wrk.format("GET", targets[i])
end
