// Sound-effect and music front-end.
#include "KIVOCore.h"

// Refills the music stream; called by the main loop on every pass while not paused.
void KIVOCore::MusicHandler() {}
