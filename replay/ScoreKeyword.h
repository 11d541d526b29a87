// The keyword of the score messages: the one place it is written. The game hands it to
// SetKeyword at launch and the score server (server/) unscrambles with it, so changing
// it cuts every installed game off from the servers that still use the old one.
#pragma once

// 67 characters: letters, digits and spaces only.
static const char SCORE_KEYWORD[] =
    "Cobalt Lantern keeps its online scores under key 4711 on ring 9 now";
static_assert(sizeof SCORE_KEYWORD == 68, "the keyword has 67 characters");
