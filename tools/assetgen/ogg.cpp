// Ogg Vorbis encoding of the music with libvorbisenc (variable bit rate). The stream serial
// number is fixed so the file is the same on every run.
#include "assetgen.h"

#include <cstdio> // Required for: fopen(), fwrite(), printf()
#include <vorbis/vorbisenc.h>

static const float kQuality = 0.4f;    // Vorbis VBR quality (about 128 kbit/s stereo)
static const int kChunk = 4096;        // Frames handed to the encoder per call
static const int kSerial = 0x4C756E63; // Fixed Ogg stream serial number

static bool WritePage(FILE* f, const ogg_page& pg) {
    return fwrite(pg.header, 1, pg.header_len, f) == (size_t)pg.header_len &&
           fwrite(pg.body, 1, pg.body_len, f) == (size_t)pg.body_len;
}

// Moves every finished packet into the stream and writes the full pages.
static bool Drain(vorbis_dsp_state& vd, vorbis_block& vb, ogg_stream_state& os, FILE* f) {
    bool ok = true;
    ogg_packet op;
    ogg_page pg;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &op)) {
            ogg_stream_packetin(&os, &op);
            while (ogg_stream_pageout(&os, &pg)) ok = WritePage(f, pg) && ok;
        }
    }
    return ok;
}

bool WriteOgg(const std::string& path, const Samples& left, const Samples& right) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        printf("assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kSampleRate, kQuality) != 0) {
        printf("assetgen: the Vorbis encoder refused its settings\n");
        vorbis_info_clear(&vi);
        fclose(f);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "Lunch");
    vorbis_comment_add_tag(&vc, "ARTIST", "Cobalt Lantern asset generator");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, kSerial);
    ogg_packet head, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &head, &comm, &code);
    ogg_stream_packetin(&os, &head);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    bool ok = true;
    ogg_page pg;
    while (ogg_stream_flush(&os, &pg)) ok = WritePage(f, pg) && ok; // Audio starts on a new page
    for (size_t at = 0; at < left.size(); at += kChunk) {
        int n = (int)(left.size() - at < (size_t)kChunk ? left.size() - at : kChunk);
        float** buf = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; i++) buf[0][i] = left[at + i], buf[1][i] = right[at + i];
        vorbis_analysis_wrote(&vd, n);
        ok = Drain(vd, vb, os, f) && ok;
    }
    vorbis_analysis_wrote(&vd, 0); // End of stream
    ok = Drain(vd, vb, os, f) && ok;
    while (ogg_stream_flush(&os, &pg)) ok = WritePage(f, pg) && ok;
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    ok = fclose(f) == 0 && ok;
    if (!ok) printf("assetgen: error writing %s\n", path.c_str());
    return ok;
}
