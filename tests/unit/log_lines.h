// Reading captured log output in tests.
#pragma once

#include <string>

// The log line after the first one containing `line` (which ends in '\n'), from its "> "
// on; "" when there is none.
inline std::string LineAfter(const std::string& log, const std::string& line) {
    size_t at = log.find(line);
    if (at == std::string::npos) return "";
    size_t from = at + line.size(), end = log.find('\n', from);
    size_t mark = log.find("> ", from);
    if (end == std::string::npos || mark == std::string::npos || mark > end) return "";
    return log.substr(mark, end - mark);
}
