// Operator commands of a public board: cobalt-scores admin --db PATH|URL COMMAND
//   list                every run, newest first
//   remove-player ID    every row and recording of a player, in both exchanges
//   hide-name ID        the player's entries stay, shown as "Hidden"
//   reverify            re-runs every verified recording with this build
#pragma once

#include "config.h"

// args: the words after "admin" with the options taken out. Returns the exit status:
// 0 done, 1 reverify found differences, 2 usage or store failure.
int RunAdmin(const ServerConfig& cfg, int argc, const char* const* args);
