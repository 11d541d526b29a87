#!/bin/sh
# Starts Cobalt Lantern from its library folder, where its Data/571 folder lies.
# Settings, scores and screenshots go to $XDG_DATA_HOME/cobalt-lantern (by default
# ~/.local/share/cobalt-lantern) when the game's own folder is not writable.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/cobalt-lantern/CobaltLantern" "$@"
