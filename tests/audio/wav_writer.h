// Builds RIFF/WAVE fixture files byte by byte, including malformed ones, for the WAV
// reader tests (unit tests) and the playback tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wavfix {

typedef std::vector<unsigned char> Bytes;

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(v & 255);
    b.push_back((v >> 8) & 255);
}

inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

inline void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// One chunk: its tag, its body, and the size written in its header (normally the body's).
struct Chunk {
    std::string tag;
    Bytes body;
    int64_t size = -1; // -1: the body's length
    bool pad = true;   // Write the zero pad byte after an odd-sized body
};

inline Chunk FmtChunk(int format, int channels, int rate, int bits, int extraBytes = 0) {
    Chunk c;
    c.tag = "fmt ";
    int align = channels * (bits / 8);
    Put16(c.body, format);
    Put16(c.body, channels);
    Put32(c.body, rate);
    Put32(c.body, rate * align);
    Put16(c.body, align);
    Put16(c.body, bits);
    for (int i = 0; i < extraBytes; i++) c.body.push_back(0);
    return c;
}

inline Chunk MakeChunk(const char* tag, const Bytes& body) {
    Chunk c;
    c.tag = tag;
    c.body = body;
    return c;
}

// "RIFF", size, "WAVE", then the chunks in order.
inline Bytes Riff(const std::vector<Chunk>& chunks) {
    Bytes out;
    PutTag(out, "RIFF");
    Put32(out, 0);
    PutTag(out, "WAVE");
    for (const Chunk& c : chunks) {
        PutTag(out, c.tag.c_str());
        Put32(out, (uint32_t)(c.size >= 0 ? c.size : (int64_t)c.body.size()));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.pad && (c.body.size() & 1)) out.push_back(0);
    }
    uint32_t riffSize = (uint32_t)out.size() - 8;
    for (int i = 0; i < 4; i++) out[4 + i] = (riffSize >> (8 * i)) & 255;
    return out;
}

// PCM samples of a sine tone: 8-bit unsigned or 16-bit signed, every channel alike.
inline Bytes Tone(int channels, int bits, int rate, double freq, double seconds, double amp) {
    Bytes b;
    int frames = (int)std::lround(rate * seconds);
    for (int i = 0; i < frames; i++) {
        double v = amp * std::sin(2.0 * M_PI * freq * i / rate);
        for (int c = 0; c < channels; c++) {
            if (bits == 8) {
                b.push_back((unsigned char)std::lround(128.0 + 127.0 * v));
            } else {
                Put16(b, (unsigned)(uint16_t)(int16_t)std::lround(32767.0 * v));
            }
        }
    }
    return b;
}

// A complete PCM file holding a tone.
inline Bytes ToneWav(int channels, int bits, int rate, double freq, double seconds, double amp) {
    return Riff({FmtChunk(1, channels, rate, bits),
                 MakeChunk("data", Tone(channels, bits, rate, freq, seconds, amp))});
}

inline bool WriteBytes(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    size_t n = b.empty() ? 0 : fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return n == b.size();
}

} // namespace wavfix
