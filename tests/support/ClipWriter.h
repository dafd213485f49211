// Short video clips made by the tests themselves with FFmpeg's encoders:
// every frame one solid colour, shown for 1/fps seconds.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace clipwriter {

// Turns a Clip into a file through one FFmpeg pipeline: each colour fills an RGB24 picture,
// swscale converts it to the clip's pixel format, the encoder takes it, and Drain moves the
// finished packets into the container. Write owns the FFmpeg objects and carries success in one
// flag, so a failed step skips the later ones while the clean-up at the end still runs.
struct Clip {
    const char* container;  // FFmpeg's short format name ("matroska", "avi", ...)
    AVCodecID codec;
    AVPixelFormat pixelFormat;
    int width, height, fps;
    // One 0xRRGGBB colour per frame.
    std::vector<uint32_t> colours;
};

namespace detail {
// Runs after each frame sent and again after the flush. EAGAIN means the encoder wants more input
// and AVERROR_EOF that it is empty, so both end the loop as success.
inline bool Drain(AVCodecContext* c, AVFormatContext* out, AVStream* stream, AVPacket* packet) {
    while (true) {
        const int r = avcodec_receive_packet(c, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        // Each frame lasts one tick, so the container knows the clip's full length.
        if (packet->duration <= 0) packet->duration = 1;
        // Packet times count in 1/fps ticks, but writing the header may have given the stream
        // another time base: at 25 fps and a 1/1000 base, pts 3 becomes 120.
        av_packet_rescale_ts(packet, c->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) return false;
    }
}
}  // namespace detail

// Writes the clip to path; false when FFmpeg refuses any step.
inline bool Write(const std::string& path, const Clip& clip) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, clip.container, path.c_str()) < 0 || out == nullptr)
        return false;
    const AVCodec* codec = avcodec_find_encoder(clip.codec);
    AVStream* stream = codec != nullptr ? avformat_new_stream(out, nullptr) : nullptr;
    AVCodecContext* c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    bool ok = stream != nullptr && c != nullptr && frame != nullptr && packet != nullptr;
    if (ok) {
        c->width = clip.width;
        c->height = clip.height;
        c->time_base = AVRational{1, clip.fps};
        c->framerate = AVRational{clip.fps, 1};
        c->pix_fmt = clip.pixelFormat;
        c->gop_size = 1;  // every frame a key frame: seeks land exactly
        c->max_b_frames = 0;
        c->bit_rate = 4000000;
        // Such containers keep the codec's headers in their own header. The flag must be set
        // before avcodec_open2, and the parameters are copied after it so that they include those
        // headers.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    }
    if (ok) {
        stream->time_base = c->time_base;
        ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    }
    if (ok) {
        frame->format = clip.pixelFormat;
        frame->width = clip.width;
        frame->height = clip.height;
        // The buffer's size follows from the format, width and height, which must therefore be set
        // first.
        ok = av_frame_get_buffer(frame, 0) >= 0;
        sws = sws_getContext(clip.width, clip.height, AV_PIX_FMT_RGB24, clip.width, clip.height, clip.pixelFormat,
                             SWS_POINT, nullptr, nullptr, nullptr);
        ok = ok && sws != nullptr;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(clip.width) * clip.height * 3);
    for (size_t i = 0; ok && i < clip.colours.size(); ++i) {
        for (size_t p = 0; p < rgb.size(); p += 3) {
            // The casts keep the low byte of each shift: 0xFF8000 is stored as 255, 128, 0.
            rgb[p] = static_cast<uint8_t>(clip.colours[i] >> 16);
            rgb[p + 1] = static_cast<uint8_t>(clip.colours[i] >> 8);
            rgb[p + 2] = static_cast<uint8_t>(clip.colours[i]);
        }
        const uint8_t* planes[1] = {rgb.data()};
        const int strides[1] = {clip.width * 3};
        // The encoder may still hold the previous frame's buffer; this call then gives the frame a
        // new one, so the conversion cannot overwrite a picture waiting to be encoded.
        ok = av_frame_make_writable(frame) >= 0 &&
             sws_scale(sws, planes, strides, 0, clip.height, frame->data, frame->linesize) > 0;
        frame->pts = static_cast<int64_t>(i);
        ok = ok && avcodec_send_frame(c, frame) >= 0 && detail::Drain(c, out, stream, packet);
    }
    // A null frame tells the encoder that no more input comes, which releases the packets it still
    // holds; they must be written before the trailer.
    if (ok) ok = avcodec_send_frame(c, nullptr) >= 0 && detail::Drain(c, out, stream, packet);
    if (ok) ok = av_write_trailer(out) >= 0;
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    if (out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace clipwriter
