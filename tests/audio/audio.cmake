# The playback tests encode their Ogg Vorbis fixtures with libvorbisenc (libvorbis-dev).
# Included by tests/CMakeLists.txt after the audio_tests target is defined.
find_library(VORBISENC_LIBRARY vorbisenc REQUIRED)
find_library(VORBIS_LIBRARY vorbis REQUIRED)
find_library(OGG_LIBRARY ogg REQUIRED)
target_link_libraries(audio_tests PRIVATE ${VORBISENC_LIBRARY} ${VORBIS_LIBRARY} ${OGG_LIBRARY})
