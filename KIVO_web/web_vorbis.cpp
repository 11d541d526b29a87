// The Ogg Vorbis decoder the music stream opens (sys_music.cpp): on the desktop it comes
// compiled in the stb package's library, which has no WebAssembly build, so the browser
// compiles the package's header-only decoder here.
#include <stb_vorbis.h>
