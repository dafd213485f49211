#include "audio/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <iterator>
#include <memory>
#include <utility>

#include "audio/Video.h"
#include "audio/Video_Sound.h"
#include "core/Console.h"
#include "platform/Clock.h"

namespace {

// Frames decoded ahead of the one shown.
constexpr size_t kQueueFrames = 4;
// The largest frame side taken; larger clips are refused.
constexpr int kMaxSide = 8192;
// Bytes of slack after a scaled frame for the scaler's wide stores.
constexpr size_t kScaleSlack = 64;
// A frame's length when the stream gives none and has no frame rate.
constexpr int64_t kDefaultFrameMicros = 40000;

// One decoded frame: RGBA pixels of the clip's size and its time span in
// microseconds from the start of the clip.
struct DecodedFrame {
    int64_t start = 0;
    int64_t end = 0;
    std::vector<uint8_t> pixels;
};

// Bytes held in memory, read through a custom I/O context.
struct MemoryInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* out, int n) {
    auto* in = static_cast<MemoryInput*>(opaque);
    if (n <= 0) return 0;
    const size_t left = in->size - in->at;
    if (left == 0) return AVERROR_EOF;
    const size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    std::memcpy(out, in->data + in->at, take);
    in->at += take;
    return static_cast<int>(take);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(in->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(in->at); break;
    case SEEK_END: base = static_cast<int64_t>(in->size); break;
    default: return -1;
    }
    if (offset > INT64_MAX - base) return -1;
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(in->size)) return -1;
    in->at = static_cast<size_t>(to);
    return to;
}

// FFmpeg is opened when the first clip is, not linked: its libraries and the
// codec libraries they pull in would otherwise cost every start of a program
// that plays no clip a good part of its start-up time and tens of megabytes.
#define TW_FFMPEG_FUNCTIONS(X)                                                                                       \
    X(av_dict_free) X(av_dict_set) X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)       \
    X(av_free) X(av_freep) X(av_guess_frame_rate) X(av_log_set_level) X(av_malloc) X(av_packet_alloc)                \
    X(av_packet_free) X(av_packet_unref) X(av_read_frame) X(av_rescale_q) X(av_seek_frame) X(avcodec_alloc_context3) \
    X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_to_context)               \
    X(avcodec_receive_frame) X(avcodec_send_packet) X(avformat_alloc_context) X(avformat_close_input)                \
    X(avformat_find_stream_info) X(avformat_open_input) X(avio_alloc_context) X(avio_context_free) X(sws_scale)      \
    X(sws_freeContext) X(sws_getCachedContext) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert)         \
    X(swr_get_out_samples) X(av_channel_layout_default) X(av_channel_layout_uninit)

// The FFmpeg functions the decoder calls, looked up in the loaded libraries.
struct FFmpegApi {
#define TW_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    TW_FFMPEG_FUNCTIONS(TW_FFMPEG_MEMBER)
#undef TW_FFMPEG_MEMBER
};

// Loads the libraries of the FFmpeg the decoder was built against (their
// major versions are part of the names) once; null when they cannot be
// loaded or lack a function, with the reason on the debug console.
const FFmpegApi* LoadFFmpeg() {
    static const FFmpegApi* loaded = [] () -> const FFmpegApi* {
        static const char* const kLibraries[] = {
            "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
            "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        };
        void* handles[std::size(kLibraries)] = {};
        for (size_t i = 0; i < std::size(kLibraries); ++i) {
            handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
            if (handles[i] == nullptr) {
                const char* why = dlerror();
                DebugConsole_Printf("video: cannot load %s: %s\n", kLibraries[i], why != nullptr ? why : "");
                return nullptr;
            }
        }
        static FFmpegApi api;
        bool complete = true;
        auto find = [&](const char* name) -> void* {
            for (void* handle : handles) {
                if (void* symbol = dlsym(handle, name)) return symbol;
            }
            DebugConsole_Printf("video: FFmpeg has no %s\n", name);
            complete = false;
            return nullptr;
        };
#define TW_FFMPEG_FIND(name) api.name = reinterpret_cast<decltype(api.name)>(find(#name));
        TW_FFMPEG_FUNCTIONS(TW_FFMPEG_FIND)
#undef TW_FFMPEG_FIND
        if (!complete) return nullptr;
        // FFmpeg's own diagnostics would go to stderr from the decoding
        // thread; a clip that fails says so through the player instead.
        api.av_log_set_level(AV_LOG_QUIET);
        return &api;
    }();
    return loaded;
}

bool IsUrl(const char* path) { return std::strstr(path, "://") != nullptr; }

// Opens a clip for demuxing: a local clip reads local files only (a playlist
// inside it cannot reach the network), a URL network protocols only. False
// (with *format null) when it cannot be opened.
bool OpenInput(const FFmpegApi* ff, AVFormatContext** format, const char* path) {
    AVDictionary* options = nullptr;
    ff->av_dict_set(&options, "protocol_whitelist", IsUrl(path) ? "http,https,tcp,tls" : "file", 0);
    const int r = ff->avformat_open_input(format, path, nullptr, &options);
    ff->av_dict_free(&options);
    if (r < 0) {
        *format = nullptr;  // freed by the failed open
        return false;
    }
    return true;
}

// Opens bytes held in memory for demuxing through a custom I/O context (made
// in *io, freed with CloseInput). False when they do not open.
bool OpenMemoryInput(const FFmpegApi* ff, const uint8_t* bytes, size_t size, MemoryInput* memory, AVIOContext** io,
                     AVFormatContext** format) {
    memory->data = bytes;
    memory->size = size;
    memory->at = 0;
    constexpr int kIoBuffer = 32 * 1024;
    auto* buffer = static_cast<uint8_t*>(ff->av_malloc(kIoBuffer));
    if (buffer == nullptr) return false;
    *io = ff->avio_alloc_context(buffer, kIoBuffer, 0, memory, ReadMemory, nullptr, SeekMemory);
    if (*io == nullptr) {
        ff->av_free(buffer);
        return false;
    }
    *format = ff->avformat_alloc_context();
    if (*format == nullptr) return false;
    (*format)->pb = *io;
    (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Bytes in memory name no other file.
    ff->av_dict_set(&options, "protocol_whitelist", "", 0);
    const int r = ff->avformat_open_input(format, nullptr, nullptr, &options);
    ff->av_dict_free(&options);
    if (r < 0) {
        *format = nullptr;  // freed by the failed open
        return false;
    }
    return true;
}

void CloseInput(const FFmpegApi* ff, AVIOContext** io, AVFormatContext** format) {
    if (*format != nullptr) ff->avformat_close_input(format);
    if (*io != nullptr) {
        ff->av_freep(&(*io)->buffer);
        ff->avio_context_free(io);
    }
}

// The demuxer, decoder and converter of one clip's first video stream. Used
// by one thread at a time: the opener, then the decoding thread.
// What both decoders hold of FFmpeg: the input (a file, or bytes in memory),
// the decoder of one of its streams, and a packet and a frame to decode with.
class FFmpegStream {
protected:
    FFmpegStream() = default;
    FFmpegStream(const FFmpegStream&) = delete;
    FFmpegStream& operator=(const FFmpegStream&) = delete;
    ~FFmpegStream() = default;  // the decoder's own Close calls CloseStream

    bool OpenFileInput(const char* path) {
        m_ff = LoadFFmpeg();
        return m_ff != nullptr && OpenInput(m_ff, &m_format, path);
    }
    bool OpenMemoryInput(const uint8_t* bytes, size_t size) {
        m_ff = LoadFFmpeg();
        return m_ff != nullptr && ::OpenMemoryInput(m_ff, bytes, size, &m_memory, &m_io, &m_format);
    }

    // The stream's decoder, with a packet and a frame.
    bool OpenCodec(const AVCodec* codec, const AVCodecParameters* parameters) {
        m_codec = m_ff->avcodec_alloc_context3(codec);
        if (m_codec == nullptr || m_ff->avcodec_parameters_to_context(m_codec, parameters) < 0) return false;
        // One decoding thread is enough: the player decodes ahead anyway.
        m_codec->thread_count = 1;
        if (m_ff->avcodec_open2(m_codec, codec, nullptr) < 0) return false;
        m_packet = m_ff->av_packet_alloc();
        m_frame = m_ff->av_frame_alloc();
        return m_packet != nullptr && m_frame != nullptr;
    }

    // Gives the decoder the next packet of the stream; at the end of the input
    // (or a broken one) it starts draining what the decoder holds.
    void FeedPacket() {
        if (m_ff->av_read_frame(m_format, m_packet) < 0) {
            m_draining = true;
            m_ff->avcodec_send_packet(m_codec, nullptr);
            return;
        }
        // A packet the decoder refuses is skipped; the next may decode.
        if (m_packet->stream_index == m_stream) m_ff->avcodec_send_packet(m_codec, m_packet);
        m_ff->av_packet_unref(m_packet);
    }

    void CloseStream() {
        m_ff->av_frame_free(&m_frame);
        m_ff->av_packet_free(&m_packet);
        m_ff->avcodec_free_context(&m_codec);
        CloseInput(m_ff, &m_io, &m_format);
    }

    // Set by the open; everything below is made through it.
    const FFmpegApi* m_ff = nullptr;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    MemoryInput m_memory;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    bool m_draining = false;
};

class Decoder : FFmpegStream {
public:
    Decoder() = default;
    ~Decoder() { Close(); }

    bool OpenFile(const char* path) { return OpenFileInput(path) && Setup(); }
    bool OpenMemory(const uint8_t* bytes, size_t size) { return OpenMemoryInput(bytes, size) && Setup(); }

    void Close() {
        if (m_ff == nullptr) return;  // never opened: nothing is held
        m_ff->sws_freeContext(m_scaler);
        m_scaler = nullptr;
        CloseStream();
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int64_t DurationMicros() const { return m_duration; }
    int64_t FrameMicros() const { return m_frameMicros; }
    bool Seekable() const { return m_seekable; }

    // The next frame in decoding order; false at the end of the clip or when
    // the stream cannot be decoded further.
    bool Next(DecodedFrame* out) {
        while (true) {
            int r = m_ff->avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) {
                const bool converted = Convert(out);
                m_ff->av_frame_unref(m_frame);
                if (converted) return true;
                continue;
            }
            if (r != AVERROR(EAGAIN) || m_draining) return false;
            FeedPacket();
        }
    }

    // Moves to the key frame at or before the position (microseconds).
    bool Seek(int64_t micros) {
        if (!m_seekable) return false;
        const AVStream* stream = m_format->streams[m_stream];
        const int64_t target = m_ff->av_rescale_q(micros, AV_TIME_BASE_Q, stream->time_base) + m_startPts;
        if (m_ff->av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            m_ff->av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return false;
        m_ff->avcodec_flush_buffers(m_codec);
        m_draining = false;
        m_nextStart = 0;
        return true;
    }

private:
    bool Setup() {
        if (m_ff->avformat_find_stream_info(m_format, nullptr) < 0) return false;
        const AVCodec* codec = nullptr;
        m_stream = m_ff->av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || codec == nullptr) return false;
        const AVStream* stream = m_format->streams[m_stream];
        const AVCodecParameters* parameters = stream->codecpar;
        if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxSide ||
            parameters->height > kMaxSide)
            return false;
        if (!OpenCodec(codec, parameters)) return false;
        m_width = parameters->width;
        m_height = parameters->height;
        m_startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const AVRational rate = m_ff->av_guess_frame_rate(m_format, const_cast<AVStream*>(stream), nullptr);
        m_frameMicros = rate.num > 0 && rate.den > 0 ? m_ff->av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q)
                                                     : kDefaultFrameMicros;
        if (m_frameMicros <= 0) m_frameMicros = kDefaultFrameMicros;
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_duration = m_format->duration;
        else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            m_duration = m_ff->av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
        m_seekable = m_format->pb != nullptr && (m_format->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
        return true;
    }

    bool Convert(DecodedFrame* out) {
        const AVFrame* f = m_frame;
        if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide || f->format < 0)
            return false;
        // Frames of another size (a stream that changes size) are scaled to the clip's.
        m_scaler = m_ff->sws_getCachedContext(m_scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), m_width,
                                        m_height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (m_scaler == nullptr) return false;
        // The scaler's vector stores may run up to a block past the last
        // row: it writes into slack that is cut off again afterwards.
        const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
        out->pixels.resize(bytes + kScaleSlack);
        uint8_t* planes[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {m_width * 4, 0, 0, 0};
        const bool scaled = m_ff->sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, strides) > 0;
        out->pixels.resize(bytes);
        if (!scaled) return false;
        const AVStream* stream = m_format->streams[m_stream];
        const int64_t pts = f->best_effort_timestamp;
        int64_t start = pts != AV_NOPTS_VALUE ? m_ff->av_rescale_q(pts - m_startPts, stream->time_base, AV_TIME_BASE_Q)
                                              : m_nextStart;
        if (start < 0) start = 0;
        int64_t length = f->pkt_duration > 0 ? m_ff->av_rescale_q(f->pkt_duration, stream->time_base, AV_TIME_BASE_Q) : 0;
        if (length <= 0) length = m_frameMicros;
        out->start = start;
        out->end = start + length;
        m_nextStart = out->end;
        return true;
    }

    SwsContext* m_scaler = nullptr;
    int m_width = 0, m_height = 0;
    int64_t m_startPts = 0;
    int64_t m_frameMicros = kDefaultFrameMicros;
    int64_t m_duration = 0;
    int64_t m_nextStart = 0;
    bool m_seekable = false;
};

// The clip's sound track: its best audio stream (the one that belongs with
// its picture), demuxed on its own, decoded and converted (libswresample) to
// interleaved stereo floats at the output's rate. Clip times count from the
// picture's first frame, as the picture's do.
class AudioTrack : public VideoSampleSource, FFmpegStream {
public:
    AudioTrack() = default;
    ~AudioTrack() override { Close(); }

    // False when the clip has no sound track that can be decoded.
    bool OpenFile(const char* path) { return OpenFileInput(path) && Setup(); }
    bool OpenMemory(const uint8_t* bytes, size_t size) { return OpenMemoryInput(bytes, size) && Setup(); }

    void Close() {
        if (m_ff == nullptr) return;
        m_ff->swr_free(&m_resampler);
        CloseStream();
    }

    bool SetRate(int rate) override {
        if (rate <= 0 || rate > 384000) return false;
        if (rate != m_rate) {
            m_rate = rate;
            m_ff->swr_free(&m_resampler);
            Rebase();
        }
        return true;
    }

    int Read(float* out, int frames, int64_t* start) override {
        if (out == nullptr || frames <= 0) return 0;
        while (Buffered() < static_cast<size_t>(frames) && !m_done) DecodeMore();
        const size_t n = std::min(Buffered(), static_cast<size_t>(frames));
        *start = HeadTime();
        if (n == 0) return 0;
        std::memcpy(out, m_fifo.data() + m_fifoAt, n * 2 * sizeof(float));
        Consume(n);
        return static_cast<int>(n);
    }

    bool Seek(int64_t micros) override {
        if (m_format == nullptr || m_codec == nullptr) return false;
        const int64_t target = m_origin + (micros > 0 ? micros : 0);
        if (m_ff->av_seek_frame(m_format, -1, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
        m_ff->avcodec_flush_buffers(m_codec);
        m_ff->swr_free(&m_resampler);
        Rebase();
        m_skipTo = micros > 0 ? micros : 0;
        m_draining = m_done = false;
        return true;
    }

private:
    bool Setup() {
        if (m_ff->avformat_find_stream_info(m_format, nullptr) < 0) return false;
        const int video = m_ff->av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = nullptr;
        m_stream = m_ff->av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, video, &codec, 0);
        if (m_stream < 0 || codec == nullptr) return false;
        const AVStream* stream = m_format->streams[m_stream];
        if (video >= 0 && m_format->streams[video]->start_time != AV_NOPTS_VALUE)
            m_origin = m_ff->av_rescale_q(m_format->streams[video]->start_time, m_format->streams[video]->time_base,
                                          AV_TIME_BASE_Q);
        // The other streams are not even parsed.
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            if (static_cast<int>(i) != m_stream) m_format->streams[i]->discard = AVDISCARD_ALL;
        return OpenCodec(codec, stream->codecpar);
    }

    size_t Buffered() const { return (m_fifo.size() - m_fifoAt) / 2; }
    int64_t HeadTime() const { return m_baseTime + m_ff->av_rescale_q(m_consumed, AVRational{1, m_rate}, AV_TIME_BASE_Q); }
    void Consume(size_t frames) {
        m_fifoAt += frames * 2;
        m_consumed += static_cast<int64_t>(frames);
        if (m_fifoAt == m_fifo.size()) {
            m_fifo.clear();
            m_fifoAt = 0;
        } else if (m_fifoAt > 65536) {
            m_fifo.erase(m_fifo.begin(), m_fifo.begin() + static_cast<ptrdiff_t>(m_fifoAt));
            m_fifoAt = 0;
        }
    }
    // Nothing buffered; the next decoded frame's time is the head's.
    void Rebase() {
        m_fifo.clear();
        m_fifoAt = 0;
        m_consumed = 0;
        m_timed = false;
    }

    // One step of decoding: a frame converted, a packet read, or the end.
    void DecodeMore() {
        const int r = m_ff->avcodec_receive_frame(m_codec, m_frame);
        if (r == 0) {
            Convert();
            m_ff->av_frame_unref(m_frame);
            return;
        }
        if (r == AVERROR(EAGAIN) && !m_draining) {
            FeedPacket();
            return;
        }
        // The end (or a decoder that cannot go on): what the resampler holds.
        if (m_resampler != nullptr) Resample(nullptr, 0);
        m_done = true;
    }

    void Convert() {
        const AVFrame* f = m_frame;
        const int channels = f->ch_layout.nb_channels;
        if (f->nb_samples <= 0 || channels <= 0 || f->sample_rate <= 0 || f->format < 0) return;
        // A rate no sound is recorded at (a broken header's) would build a
        // resampling filter so long that converting never ends: such a track
        // is left silent, as one that cannot be converted is.
        constexpr int kMaxInputRate = 768000;
        if (f->sample_rate > kMaxInputRate) {
            m_done = true;
            return;
        }
        const uint64_t mask = f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
        if (m_resampler == nullptr || channels != m_inChannels || mask != m_inMask || f->format != m_inFormat ||
            f->sample_rate != m_inRate) {
            // The stream's layout is taken when it is a native one, else the
            // usual layout of its channel count.
            AVChannelLayout in{};
            if (mask != 0) in = f->ch_layout;
            else m_ff->av_channel_layout_default(&in, channels);
            AVChannelLayout stereo{};
            m_ff->av_channel_layout_default(&stereo, 2);
            m_ff->swr_free(&m_resampler);
            const int made = m_ff->swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLT, m_rate, &in,
                                                       static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                                       nullptr);
            if (mask == 0) m_ff->av_channel_layout_uninit(&in);
            m_ff->av_channel_layout_uninit(&stereo);
            if (made < 0 || m_ff->swr_init(m_resampler) < 0) {
                m_ff->swr_free(&m_resampler);
                m_done = true;  // a track that cannot be converted is left silent
                return;
            }
            m_inChannels = channels;
            m_inMask = mask;
            m_inFormat = f->format;
            m_inRate = f->sample_rate;
        }
        if (!m_timed) {
            const int64_t pts = f->best_effort_timestamp;
            const AVStream* stream = m_format->streams[m_stream];
            m_baseTime = pts != AV_NOPTS_VALUE
                             ? m_ff->av_rescale_q(pts, stream->time_base, AV_TIME_BASE_Q) - m_origin
                             : 0;
            m_timed = true;
        }
        Resample(const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    }

    void Resample(const uint8_t** in, int samples) {
        const int room = m_ff->swr_get_out_samples(m_resampler, samples);
        if (room <= 0) return;
        const size_t at = m_fifo.size();
        m_fifo.resize(at + static_cast<size_t>(room) * 2);
        uint8_t* out = reinterpret_cast<uint8_t*>(m_fifo.data() + at);
        const int got = m_ff->swr_convert(m_resampler, &out, room, in, samples);
        m_fifo.resize(at + static_cast<size_t>(got > 0 ? got : 0) * 2);
        // After a seek, what comes before the target is dropped.
        if (m_skipTo >= 0 && m_timed) {
            const int64_t early = m_skipTo - HeadTime();
            if (early > 0) {
                const size_t drop = std::min(
                    Buffered(), static_cast<size_t>(m_ff->av_rescale_q(early, AV_TIME_BASE_Q, AVRational{1, m_rate})));
                Consume(drop);
            }
            if (HeadTime() >= m_skipTo || Buffered() > 0) m_skipTo = -1;
        }
    }

    SwrContext* m_resampler = nullptr;
    int64_t m_origin = 0;
    int m_rate = 48000;
    int m_inChannels = 0, m_inFormat = -1, m_inRate = 0;
    uint64_t m_inMask = 0;
    // Converted frames not yet read (interleaved stereo), from m_fifoAt on.
    std::vector<float> m_fifo;
    size_t m_fifoAt = 0;
    // The head's clip time: m_baseTime plus the frames read since it was taken.
    int64_t m_baseTime = 0;
    int64_t m_consumed = 0;
    bool m_timed = false;
    int64_t m_skipTo = -1;
    bool m_done = false;
};

// The player's backend: a decoding thread fills a short queue of frames; the
// main thread's update takes the frame that is due on the runtime clock.
class FFmpegVideo : public VideoBackend {
public:
    ~FFmpegVideo() override { Close(); }

    bool Open(const char* path) override {
        if (path == nullptr || !m_decoder.OpenFile(path)) return false;
        Video_SetFrameSize(m_decoder.Width(), m_decoder.Height());
        // The sound track, when the clip has one that decodes (else the clip
        // plays silent), kept within half a frame of the picture.
        auto track = std::make_unique<AudioTrack>();
        if (track->OpenFile(path)) {
            m_sound = std::make_unique<VideoSound>(std::move(track));
            m_sound->SetTolerance(std::clamp<int64_t>(m_decoder.FrameMicros() / 2, 5000, 20000));
        }
        m_thread = std::thread([this] { DecodeLoop(); });
        return true;
    }

    bool Start(int64_t position, uint32_t* error) override {
        const int64_t now = Clock_NowMicros();
        if (position < 0) {
            // Continue where the clip stands.
            if (!m_playing) {
                m_baseClock = now;
                m_basePosition = m_pausedPosition;
                m_playing = true;
                m_started = true;
                if (m_sound != nullptr) m_sound->SetClock(PictureClock());
            }
            Video_SetState(VIDEO_PLAYING);
            return true;
        }
        if (!m_decoder.Seekable()) {
            if (error != nullptr) *error = static_cast<uint32_t>(AVERROR(ESPIPE));
            return false;
        }
        const int64_t micros = position / 10;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seekTo = micros;
            m_queue.clear();
            m_endOfClip = false;
        }
        m_wake.notify_all();
        m_shownEnd = micros;
        m_basePosition = micros;
        m_baseClock = now;
        m_playing = true;
        m_started = true;
        if (m_sound != nullptr) m_sound->Restart(PictureClock());
        Video_SetState(VIDEO_PLAYING);
        return true;
    }

    void Pause() override {
        if (m_playing) {
            m_pausedPosition = Position(Clock_NowMicros());
            m_playing = false;
            if (m_sound != nullptr) m_sound->SetClock(PictureClock());
        }
        Video_SetState(VIDEO_PAUSED);
    }

    void Close() override {
        // The sound first: its thread reads the picture clock's copy only.
        m_sound.reset();
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_quit = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }
        m_decoder.Close();
        m_playing = false;
    }

    bool CanSeek() const override { return m_decoder.Seekable(); }
    int64_t Duration() const override { return m_decoder.DurationMicros() * 10; }

    bool ClockTime(int64_t* time) const override {
        if (!m_started) return false;
        *time = (m_playing ? Position(Clock_NowMicros()) : m_pausedPosition) * 10;
        return true;
    }

    // The volume is the sound's, once it has an AL source (the audio system
    // is up and the clip has played a frame).
    bool HasVolumeControl() const override { return m_sound != nullptr && m_sound->Attached(); }
    float ChannelVolume() const override { return m_sound != nullptr ? m_sound->Volume() : 1.0f; }
    void SetAllChannelVolumes(float volume) override {
        if (m_sound != nullptr) m_sound->SetVolume(volume);
    }
    void ReleaseSound() override {
        if (m_sound != nullptr) m_sound->Detach();
    }

    void Update() override {
        if (m_sound != nullptr && !m_sound->Attached()) m_sound->Attach();
        Step(Clock_NowMicros());
        // On a clock moved by hand the sound is queued for the new time
        // before the update returns.
        ClockSource* clock = Clock_GetSource();
        if (m_sound != nullptr && clock != nullptr && clock->Manual()) m_sound->WaitForPass();
    }

private:
    int64_t Position(int64_t now) const { return m_basePosition + (now - m_baseClock); }
    VideoPictureClock PictureClock() const {
        VideoPictureClock c;
        c.running = m_playing;
        c.position = m_playing ? m_basePosition : m_pausedPosition;
        c.clock = m_baseClock;
        return c;
    }

    void Step(int64_t now) {
        if (!m_started) {
            // Playback starts with the first update after the open.
            m_started = true;
            m_playing = true;
            m_baseClock = now;
            m_basePosition = 0;
            if (m_sound != nullptr) m_sound->SetClock(PictureClock());
            Video_SetState(VIDEO_PLAYING);
        }
        if (!m_playing || !Present(now)) return;
        m_playing = false;
        m_pausedPosition = Position(now);
        if (m_sound != nullptr) m_sound->SetClock(PictureClock());
        Video_ReachedEnd();
        // A looping clip started again at 0: its first frame is due now.
        if (m_playing) Present(now);
    }

    // Shows the latest frame that is due; true when the clip has ended.
    bool Present(int64_t now) {
        const int64_t position = Position(now);
        ClockSource* clock = Clock_GetSource();
        const bool waitForFrames = clock != nullptr && clock->Manual();
        DecodedFrame due;
        bool haveFrame = false, ended = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (true) {
                while (!m_queue.empty() && m_queue.front().start <= position) {
                    due = std::move(m_queue.front());
                    m_queue.pop_front();
                    haveFrame = true;
                }
                m_wake.notify_all();
                if (!m_queue.empty()) break;
                if (m_endOfClip && m_seekTo < 0) {
                    ended = position >= (haveFrame ? due.end : m_shownEnd);
                    break;
                }
                if (!waitForFrames) break;
                m_wake.wait(lock);
            }
        }
        if (haveFrame) {
            m_shownEnd = due.end;
            Video_DeliverFrame(due.pixels.data(), m_decoder.Width(), m_decoder.Height());
        }
        return ended;
    }

    void DecodeLoop() {
        std::unique_lock<std::mutex> lock(m_lock);
        int64_t dropBefore = -1;
        while (!m_quit) {
            if (m_seekTo >= 0) {
                const int64_t target = m_seekTo;
                lock.unlock();
                const bool ok = m_decoder.Seek(target);
                lock.lock();
                if (m_seekTo != target) continue;  // a newer request came in meanwhile
                m_seekTo = -1;
                dropBefore = target;
                if (!ok) m_endOfClip = true;
                m_wake.notify_all();
                continue;
            }
            if (m_endOfClip || m_queue.size() >= kQueueFrames) {
                m_wake.wait(lock);
                continue;
            }
            lock.unlock();
            DecodedFrame frame;
            const bool got = m_decoder.Next(&frame);
            lock.lock();
            if (m_seekTo >= 0) continue;  // decoded before the seek: dropped
            if (!got) {
                m_endOfClip = true;
            } else if (frame.end > dropBefore) {
                m_queue.push_back(std::move(frame));
            }
            m_wake.notify_all();
        }
    }

    Decoder m_decoder;
    std::unique_ptr<VideoSound> m_sound;
    std::thread m_thread;
    // Guards the queue and the requests between the two threads.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<DecodedFrame> m_queue;
    bool m_endOfClip = false;
    bool m_quit = false;
    int64_t m_seekTo = -1;
    // Main thread only: the presentation clock.
    bool m_started = false;
    bool m_playing = false;
    int64_t m_baseClock = 0;
    int64_t m_basePosition = 0;
    int64_t m_pausedPosition = 0;
    int64_t m_shownEnd = 0;
};

}  // namespace

VideoBackend* Video_MakeFFmpegBackend() { return new FFmpegVideo; }

int Video_DecodeSoundMemory(const uint8_t* bytes, size_t size, int rate, int maxFrames, std::vector<float>* samples) {
    AudioTrack track;
    if (bytes == nullptr || !track.OpenMemory(bytes, size) || !track.SetRate(rate)) return -1;
    std::vector<float> block(static_cast<size_t>(VideoSound::kBufferFrames) * 2);
    int count = 0;
    while (count < maxFrames) {
        int64_t start = 0;
        const int n = track.Read(block.data(), std::min(VideoSound::kBufferFrames, maxFrames - count), &start);
        if (n <= 0) break;
        if (samples != nullptr) samples->insert(samples->end(), block.begin(), block.begin() + n * 2);
        count += n;
    }
    return count;
}

int Video_DecodeMemory(const uint8_t* bytes, size_t size, int maxFrames, std::vector<uint8_t>* pixels, int* width,
                       int* height) {
    Decoder decoder;
    if (bytes == nullptr || !decoder.OpenMemory(bytes, size)) return -1;
    if (width != nullptr) *width = decoder.Width();
    if (height != nullptr) *height = decoder.Height();
    int count = 0;
    DecodedFrame frame;
    while (count < maxFrames && decoder.Next(&frame)) {
        if (pixels != nullptr) pixels->insert(pixels->end(), frame.pixels.begin(), frame.pixels.end());
        ++count;
    }
    return count;
}
