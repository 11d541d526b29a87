// A client address as the server keeps it as text: the connection limits' groups, the
// rate limit's table and the runs' issuing address all hold it in this many characters.
#pragma once

enum {
    // Longest address text incl. terminator: an IPv6 text (46 with it) fits, and so does
    // an IPv6 group (its prefix masked, so "::" shortens it) with its "/NN".
    ADDRESS_CHARS = 48,
};
