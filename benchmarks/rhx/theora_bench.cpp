// Decoding speed of the engine's Theora reader: a 1280x720, 300-frame video
// decoded frame by frame through RHX::TheoraVideo::DecodeUntil (with the
// planes fetched after every frame, as the tests do), beside a bare
// libogg/libtheora loop over the same file in the same run, and ffmpeg's
// single-thread decode of the file, all on the cores of --cores (each
// decodes on one thread). Each is timed --rounds times (at least three;
// the engine and the bare loop alternate); the median frame rates and their
// spreads are printed. The goal is at least 95% of the bare loop's frame
// rate (medians).
//
//   rhx_theora_bench [--video FILE] [--rounds N] [--cores LIST]
// Without --video the video maker writes the pattern video into a temporary
// folder first.

#include <rhx/rhx_globals.h>
#include <rhx/rhx_theora.h>

#include "bench_conditions.h"

#include <qcltest/run_command.h>
#include <qcltest/tempdir.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decodes every frame through the engine; returns the frames decoded.
int engineDecode(const std::string& name, float fps, int frames)
{
    RHX::TheoraVideo video(name.c_str());
    int decoded = 0;
    for (int k = 0; k < frames; ++k) {
        // Half a frame short of frame k's end time + 0.5: exactly frame k.
        const float t = static_cast<float>((k + 1) / fps + 0.5 - 0.5 / fps);
        if (video.DecodeUntil(t, false) == 1)
            ++decoded;
        unsigned char *y, *cb, *cr;
        int ys, cbs, crs, xd, yd;
        video.GetYUVPlanes(&y, &cb, &cr, &ys, &cbs, &crs, &xd, &yd);
    }
    return decoded;
}

// The same file through libogg and libtheora alone: read whole, then fed
// from memory in 4096-byte blocks as the engine does; returns the frames
// decoded.
int bareDecode(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool haveStream = false;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    int headers = 0;
    int frames = 0;
    std::size_t at = 0;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        while (ogg_sync_pageout(&sync, &page) > 0) {
            if (!haveStream) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                haveStream = true;
            }
            if (ogg_stream_pagein(&stream, &page) != 0)
                continue;
            while (ogg_stream_packetout(&stream, &packet) > 0) {
                if (headers < 3) {
                    if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                        ++headers;
                    if (headers == 3)
                        decoder = th_decode_alloc(&info, setup);
                    continue;
                }
                ogg_int64_t granule = 0;
                if (decoder && th_decode_packetin(decoder, &packet, &granule) == 0) {
                    th_ycbcr_buffer planes;
                    th_decode_ycbcr_out(decoder, planes);
                    ++frames;
                }
            }
        }
        if (at >= bytes.size())
            break;
        const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
        std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), buffer);
        ogg_sync_wrote(&sync, static_cast<long>(n));
        at += n;
    }
    if (decoder)
        th_decode_free(decoder);
    if (setup)
        th_setup_free(setup);
    if (haveStream)
        ogg_stream_clear(&stream);
    th_info_clear(&info);
    th_comment_clear(&comment);
    ogg_sync_clear(&sync);
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    std::string video;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--video")
            video = argv[i + 1];
        else if (arg == "--rounds")
            rounds = std::max(3, std::atoi(argv[i + 1]));
    }
    const int frames = 300;
    const float fps = 30.0f;
    qcltest::TempDir dir("rhx_theora_bench");
    if (video.empty()) {
        video = dir.path() + "/bench720p.ogv";
        const qcltest::CommandResult made =
            qcltest::runCommand({VIDEOMAKER, "--output", video, "--width", "1280", "--height", "720", "--fps",
                                 "30", "--frames", std::to_string(frames)},
                                600000);
        if (made.exitCode != 0) {
            std::fprintf(stderr, "the video maker failed\n");
            return 1;
        }
    }
    const std::size_t slash = video.rfind('/');
    const RHX::GlobalsScope folders(slash == std::string::npos ? "." : video.substr(0, slash));
    const std::string name = slash == std::string::npos ? video : video.substr(slash + 1);
    std::printf("video: %s (1280x720, %d frames)\n", video.c_str(), frames);
    std::printf("%s\n", bench::conditionsLine(pinning, true).c_str());
    std::printf("frames/s, median (lowest-highest, spread, rounds):\n");

    // Alternate the two so that both see the same machine state.
    std::vector<double> engineRates, bareRates;
    int engineFrames = 0, bareFrames = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        engineFrames = engineDecode(name, fps, frames);
        engineRates.push_back(engineFrames / seconds(start));
        start = Clock::now();
        bareFrames = bareDecode(video);
        bareRates.push_back(bareFrames / seconds(start));
    }
    const bench::Spread engineRate = bench::spreadOf(engineRates);
    const bench::Spread bareRate = bench::spreadOf(bareRates);
    std::printf("engine DecodeUntil:        %4d frames, %s\n", engineFrames,
                bench::describe(engineRate, "%.1f").c_str());
    std::printf("bare libogg + libtheora:   %4d frames, %s\n", bareFrames,
                bench::describe(bareRate, "%.1f").c_str());
    std::printf("engine / bare:             %.1f%% (goal: at least 95%%)\n",
                100.0 * engineRate.median / bareRate.median);

    std::vector<double> ffmpegRates;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        const qcltest::CommandResult run = qcltest::runCommand(
            {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", video, "-f", "null", "-"}, 600000,
            dir.path() + "/ffmpeg.log");
        if (run.exitCode != 0) {
            std::printf("ffmpeg -threads 1:         not available\n");
            return 0;
        }
        ffmpegRates.push_back(frames / seconds(start));
    }
    std::printf("ffmpeg -threads 1:         %4d frames, %s (process start included)\n", frames,
                bench::describe(bench::spreadOf(ffmpegRates), "%.1f").c_str());
    std::printf("at the end: %s\n", bench::conditionsLine(pinning, true).c_str());
    return 0;
}
