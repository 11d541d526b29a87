// Encodes sine tones as Ogg Vorbis with libvorbisenc: fixtures for the playback tests and
// seeds for the Ogg fuzzer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vorbis/vorbisenc.h>

namespace oggfix {

// Writes out the pages the stream can give now, header before body. Without flush a page comes out
// only once libogg has gathered enough data or the stream has ended; with it, waiting packets are
// forced out at once. eos is set but never cleared here, so the caller must start it as false. A
// short write returns false.
inline bool WritePages(FILE* f, ogg_stream_state& os, bool flush, bool& eos) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
        if (fwrite(page.header, 1, page.header_len, f) != (size_t)page.header_len) return false;
        if (fwrite(page.body, 1, page.body_len, f) != (size_t)page.body_len) return false;
        if (ogg_page_eos(&page)) eos = true;
    }
    return true;
}

// Feeds the tone in 1024-frame pieces, then the end of the stream.
inline bool EncodeTone(FILE* f, vorbis_dsp_state& vd, vorbis_block& vb, ogg_stream_state& os,
                       int channels, int rate, double seconds, double freq, double amp) {
    bool eos = false;
    // The three header packets are flushed by themselves, because Vorbis in Ogg needs the audio to
    // begin on a fresh page.
    bool ok = WritePages(f, os, true, eos);
    long frames = std::lround(rate * seconds), done = 0;
    while (ok && !eos) {
        long n = std::min(frames - done, 1024L);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (long i = 0; i < n; i++) {
                // The phase comes from the absolute frame number, so the sine runs on unbroken
                // from one piece to the next.
                float v = (float)(amp * std::sin(2.0 * M_PI * freq * (done + i) / rate));
                for (int c = 0; c < channels; c++) buf[c][i] = v;
            }
            done += n;
        }
        // A count of 0 tells the encoder that the input is over; the last packet then carries the
        // end mark that sets eos and ends the loop. 0.5 s at 22050 Hz is 11025 frames: ten pieces
        // of 1024, one of 785, then 0.
        vorbis_analysis_wrote(&vd, n > 0 ? (int)n : 0);
        while (ok && vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                ok = ok && WritePages(f, os, false, eos);
            }
        }
    }
    return ok;
}

// Every channel carries the same tone; the comment header holds `tags` "TITLE=..." entries.
// Returns false if the file could not be written.
inline bool WriteOggTone(const char* path, int channels, int rate, double seconds, double freq,
                         double amp, int tags = 0) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Fails for a layout or rate the encoder does not support; an empty file is then left behind
    // and the result is false.
    bool ok = vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) == 0;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (int i = 0; i < tags; i++) vorbis_comment_add_tag(&vc, "TITLE", "Cobalt Lantern theme");
    if (ok) {
        vorbis_dsp_state vd;
        vorbis_block vb;
        ogg_stream_state os;
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, 571);
        ogg_packet id, comment, code;
        vorbis_analysis_headerout(&vd, &vc, &id, &comment, &code);
        ogg_stream_packetin(&os, &id);
        ogg_stream_packetin(&os, &comment);
        ogg_stream_packetin(&os, &code);
        ok = EncodeTone(f, vd, vb, os, channels, rate, seconds, freq, amp);
        ogg_stream_clear(&os);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose stands first so that the file is closed even when encoding failed, and so that a
    // write error found while flushing counts as failure.
    return fclose(f) == 0 && ok;
}

} // namespace oggfix
