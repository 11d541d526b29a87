// Writes the fuzzers' starting corpus: small valid WAV and Ogg Vorbis files in each layout
// the engine plays, plus a WAV with extra chunks. Usage: make_seeds WAV_DIR OGG_DIR
#include "../tests/audio/ogg_writer.h"
#include "../tests/audio/wav_writer.h"

#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string wav = argv[1], ogg = argv[2];
    using namespace wavfix;
    bool ok = true;
    ok &= WriteBytes(wav + "/mono8.wav", ToneWav(1, 8, 8000, 440.0, 0.01, 0.5));
    ok &= WriteBytes(wav + "/stereo16.wav", ToneWav(2, 16, 11025, 440.0, 0.01, 0.5));
    ok &= WriteBytes(wav + "/chunks.wav",
                     Riff({FmtChunk(1, 1, 8000, 16, 2), MakeChunk("LIST", Bytes(9, 'i')),
                           MakeChunk("data", Tone(1, 16, 8000, 440.0, 0.005, 0.5)),
                           MakeChunk("data", Bytes(3, 1))}));
    ok &= oggfix::WriteOggTone((ogg + "/mono.ogg").c_str(), 1, 8000, 0.1, 440.0, 0.5);
    ok &= oggfix::WriteOggTone((ogg + "/stereo.ogg").c_str(), 2, 22050, 0.1, 440.0, 0.5);
    return ok ? 0 : 1;
}
