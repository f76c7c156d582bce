#include "io/media_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>

#include "base/errors.h"

namespace {

// What probing may read and hold, whatever the file states: libavformat's
// own defaults, written down so that they stay bounded.
constexpr std::int64_t kProbeBytes = 5'000'000;
constexpr std::int64_t kAnalysisMicroseconds = 5 * AV_TIME_BASE;
constexpr int kMostStreams = 100;
constexpr int kIoBufferBytes = 64 * 1024;
// The longest silence a damaged coded frame stands for.
constexpr double kLongestDamagedSeconds = 1.0;
// Failures of a decoder that takes no further packet in between.
constexpr int kMostFailuresInARow = 100;
// A track that stops this much before the length its container states has
// broken off. (Matroska states only the longest track's length.)
constexpr double kShortfallSeconds = 1.0;
// A probe this sure of the format makes a file that then fails to open a
// damaged one of that format, not some other kind of file.
constexpr int kSureProbeScore = AVPROBE_SCORE_MAX / 2;

// libavformat and libavcodec say nothing on stderr: what they meet comes
// back in the report.
void SilenceLibraryLog() {
    static const bool silenced = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)silenced;
}

// Formats whose job is to open other files or URLs: playlists, concat lists,
// manifests, numbered image files.
bool OpensOtherFiles(const AVInputFormat* format) {
    static const char* const kListFormats[] = {"hls", "concat", "dash", "imf", "image2", "ffmetadata", "sdp", "rtsp"};
    if ((format->flags & AVFMT_NOFILE) != 0) return true;
    const std::string name = format->name;
    return std::any_of(std::begin(kListFormats), std::end(kListFormats),
                       [&](const char* listFormat) { return name == listFormat; });
}

std::string ListRefusal(const std::string& formatName) {
    return "It is a playlist or a list of files (" + formatName + "): Sondrel does not open the files or URLs it names";
}

double Seconds(std::int64_t timestamp, AVRational timeBase) {
    return static_cast<double>(timestamp) * av_q2d(timeBase);
}

bool IsVideoTrack(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

// The film's time 0 in the container's clock: its first video frame; in a
// file without video, 0, or the earliest timestamp of a container whose
// clock starts anywhere (MPEG-TS and -PS).
double TimelineZero(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (IsVideoTrack(stream) && stream->start_time != AV_NOPTS_VALUE) {
            return Seconds(stream->start_time, stream->time_base);
        }
    }
    if ((format->iformat->flags & AVFMT_TS_DISCONT) != 0 && format->start_time != AV_NOPTS_VALUE) {
        return static_cast<double>(format->start_time) / AV_TIME_BASE;
    }
    return 0.0;
}

std::uint32_t SpeakerOf(AVChannel channel) {
    // libavutil numbers the speakers as the WAV channel mask does, up to
    // the top back right one.
    return channel >= AV_CHAN_FRONT_LEFT && channel <= AV_CHAN_TOP_BACK_RIGHT ? 1u << channel : speaker::kUnknown;
}

std::vector<std::uint32_t> SpeakersOf(const AVChannelLayout& layout) {
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        AVChannelLayout usual{};
        av_channel_layout_default(&usual, layout.nb_channels);
        std::vector<std::uint32_t> speakers = SpeakersOf(usual);
        av_channel_layout_uninit(&usual);
        return speakers;
    }
    std::vector<std::uint32_t> speakers;
    for (int i = 0; i < layout.nb_channels; ++i) {
        speakers.push_back(SpeakerOf(av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i))));
    }
    if (speakers.size() == 1) speakers[0] = speaker::kUnknown;  // mono: one channel for every speaker
    return speakers;
}

std::string LayoutName(const AVChannelLayout& layout) {
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) return {};
    char name[64] = {};
    if (av_channel_layout_describe(&layout, name, sizeof name) < 0) return {};
    return name;
}

std::string Tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

std::string CodecName(const AVCodecParameters* parameters) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    std::string name = descriptor != nullptr ? descriptor->name : "unknown";
    if (const char* profile = avcodec_profile_name(parameters->codec_id, parameters->profile)) {
        name += std::string(" (") + profile + ")";
    }
    return name;
}

bool IsLossy(AVCodecID codec) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    return descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSY) != 0;
}

AudioTrack DescribeTrack(const AVFormatContext* format, const AVStream* stream, int number) {
    const AVCodecParameters* parameters = stream->codecpar;
    AudioTrack track;
    track.number = number;
    track.codec = CodecName(parameters);
    track.channels = parameters->ch_layout.nb_channels;
    track.layout = LayoutName(parameters->ch_layout);
    track.sampleRate = parameters->sample_rate;
    if (!IsLossy(parameters->codec_id)) {
        track.bits =
            parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample : parameters->bits_per_coded_sample;
    }
    track.language = Tag(stream->metadata, "language");
    track.title = Tag(stream->metadata, "title");
    track.isDefault = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        track.durationSeconds = Seconds(stream->duration, stream->time_base);
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        track.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    if (stream->start_time != AV_NOPTS_VALUE) {
        track.startMs = 1000.0 * (Seconds(stream->start_time, stream->time_base) - TimelineZero(format));
    }
    return track;
}

std::vector<const AVStream*> AudioStreams(const AVFormatContext* format) {
    std::vector<const AVStream*> streams;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) streams.push_back(format->streams[i]);
    }
    return streams;
}

// One channel's samples of type Sample, `stride` bytes apart, to every
// `channels`-th double, times `scale`.
template <typename Sample>
void CopyChannel(const std::uint8_t* at, std::size_t stride, std::size_t count, double scale, double* samples,
                 std::size_t channels) {
    for (std::size_t i = 0; i < count; ++i, at += stride) {
        Sample value;
        std::memcpy(&value, at, sizeof value);
        samples[i * channels] = static_cast<double>(value) * scale;
    }
}

// Frames [first, first + count) of a decoded frame, interleaved, 32768
// being full scale whatever the decoder gives.
void CopySamples(const AVFrame* frame, std::size_t first, std::size_t count, double* samples) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const auto bytes = static_cast<std::size_t>(av_get_bytes_per_sample(format));
    const auto channels = static_cast<std::size_t>(frame->ch_layout.nb_channels);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const std::size_t stride = planar ? bytes : bytes * channels;
    for (std::size_t channel = 0; channel < channels; ++channel) {
        const std::uint8_t* at = planar ? frame->extended_data[channel] + first * stride
                                        : frame->extended_data[0] + channel * bytes + first * stride;
        double* to = samples + channel;
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            for (std::size_t i = 0; i < count; ++i) to[i * channels] = (at[i * stride] - 128) * 256.0;
            break;
        case AV_SAMPLE_FMT_S16: CopyChannel<std::int16_t>(at, stride, count, 1.0, to, channels); break;
        case AV_SAMPLE_FMT_S32: CopyChannel<std::int32_t>(at, stride, count, 1.0 / 65536.0, to, channels); break;
        case AV_SAMPLE_FMT_S64:
            CopyChannel<std::int64_t>(at, stride, count, 1.0 / 281474976710656.0, to, channels);
            break;
        case AV_SAMPLE_FMT_FLT: CopyChannel<float>(at, stride, count, 32768.0, to, channels); break;
        default: CopyChannel<double>(at, stride, count, 32768.0, to, channels); break;
        }
    }
}

// A track read through libavformat and libavcodec.
class LibavMediaFile final : public MediaFile {
public:
    struct State;
    explicit LibavMediaFile(std::unique_ptr<State> state);
    ~LibavMediaFile() override;

    bool NextPiece(MediaPiece& piece) override;
    std::size_t ReadPiece(double* samples, std::size_t frames) override;
    void SkipPiece(std::size_t frames) override;
    bool BrokeOff() const override;
    std::uint64_t ConvertedPieces() const override;
    int Progress() const override;

private:
    friend std::unique_ptr<MediaFile> OpenWithLibav(BinaryFile file, int trackNumber);
    std::unique_ptr<State> state_;
};

using State = LibavMediaFile::State;

// The open file as libavformat sees it (our file behind reading callbacks,
// nothing else opened), and the chosen track's decoder.
struct LibavMediaFile::State {
    BinaryFile file;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    std::exception_ptr failure;  // raised by the file layer inside a callback
    bool triedToOpen = false;    // the format asked to open another file or URL
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    double timelineZero = 0.0;

    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* converter = nullptr;
    AVChannelLayout layout{};  // of the samples handed out
    std::int32_t sampleRate = 0;

    // Decoded frames and damaged coded frames not yet handed out, in order;
    // a damaged one has no frame.
    struct Piece {
        AVFrame* frame = nullptr;
        MediaPiece piece;
    };
    std::deque<Piece> queue;
    Piece current;
    std::size_t currentOffset = 0;
    bool draining = false;  // the last packet has gone to the decoder
    bool ended = false;     // the decoder has given its last frame
    bool brokeOff = false;
    std::uint64_t convertedPieces = 0;
    std::size_t lastFrameLength = 0;
    // The last packet sent to the decoder, for the silence of a failure.
    std::int64_t sentTimestamp = AV_NOPTS_VALUE;
    std::int64_t sentDuration = 0;
    int failuresInARow = 0;  // of the decoder, with no packet taken in between
    // Where the track's last piece ended, in seconds on the film's timeline.
    std::optional<double> reachedSeconds;

    explicit State(BinaryFile opened) : file(std::move(opened)), size(file.Size()) { SilenceLibraryLog(); }
    ~State() {
        for (Piece& piece : queue) av_frame_free(&piece.frame);
        av_frame_free(&current.frame);
        av_channel_layout_uninit(&layout);
        swr_free(&converter);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Passes on what the file layer raised inside a callback.
    void RethrowFailure() const {
        if (failure) std::rethrow_exception(failure);
    }

    static int Read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<State*>(opaque);
        try {
            self->file.SeekTo(self->position);
            const std::size_t got = self->file.ReadUpTo(buffer, static_cast<std::size_t>(size));
            self->position += got;
            return got == 0 ? AVERROR_EOF : static_cast<int>(got);
        } catch (...) {
            self->failure = std::current_exception();
            return AVERROR(EIO);
        }
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        const auto size = static_cast<std::int64_t>(self->size);
        std::int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = static_cast<std::int64_t>(self->position) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0) return AVERROR(EINVAL);
        self->position = static_cast<std::uint64_t>(target);
        return target;
    }

    // Any file or URL a format asks for is refused.
    static int RefuseOpen(AVFormatContext* format, AVIOContext**, const char*, int, AVDictionary**) {
        static_cast<State*>(format->opaque)->triedToOpen = true;
        return AVERROR(EPERM);
    }

    void RefuseLists(const AVInputFormat* found) const {
        if (OpensOtherFiles(found) || triedToOpen) throw SondrelError(ListRefusal(found->name), file.Name());
    }

    // Opens the container and reads what its streams are; false when
    // libavformat does not recognise the file.
    bool OpenContainer() {
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
        if (buffer == nullptr) throw std::bad_alloc();
        io = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &Read, nullptr, &Seek);
        if (io == nullptr) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        format = avformat_alloc_context();
        if (format == nullptr) throw std::bad_alloc();
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->probesize = kProbeBytes;
        format->max_analyze_duration = kAnalysisMicroseconds;
        format->max_streams = kMostStreams;
        format->opaque = this;
        format->io_open = &RefuseOpen;
        format->protocol_whitelist = av_strdup("file");

        const AVInputFormat* found = nullptr;
        const int score = av_probe_input_buffer2(io, &found, file.Name().c_str(), format, 0, 0);
        RethrowFailure();
        if (score < 0 || found == nullptr) return false;
        RefuseLists(found);

        // On failure avformat_open_input frees the context.
        const int opened = avformat_open_input(&format, file.Name().c_str(), found, nullptr);
        RethrowFailure();
        RefuseLists(found);
        if (opened < 0 && score >= kSureProbeScore) {
            throw SondrelError(
                std::string("It is a damaged or incomplete ") + found->long_name + " file, which cannot be read",
                file.Name());
        }
        if (opened < 0) return false;
        const int analysed = avformat_find_stream_info(format, nullptr);
        RethrowFailure();
        RefuseLists(found);
        if (analysed < 0 && AudioStreams(format).empty()) return false;
        timelineZero = TimelineZero(format);
        return true;
    }

    std::optional<double> TimelineSeconds(std::int64_t timestamp) const {
        if (timestamp == AV_NOPTS_VALUE) return std::nullopt;
        return Seconds(timestamp, stream->time_base) - timelineZero;
    }

    // The next packet of the track; false at the end of the file or where it
    // cannot be read further.
    bool ReadPacket() {
        for (;;) {
            const int read = av_read_frame(format, packet);
            RethrowFailure();
            if (read == AVERROR_EOF) return false;
            if (read < 0) {
                brokeOff = true;
                return false;
            }
            if (packet->stream_index == stream->index) return true;
            av_packet_unref(packet);
        }
    }

    // A coded frame that did not decode: silence of its length as the
    // container states it, else of the frame before.
    void QueueDamage() {
        Piece damaged;
        damaged.piece.damaged = true;
        damaged.piece.start = TimelineSeconds(sentTimestamp);
        std::size_t frames = lastFrameLength;
        // Before the first frame has decoded, the rate is the container's.
        const int rate = sampleRate != 0 ? sampleRate : decoder->sample_rate;
        if (sentDuration > 0 && rate > 0) {
            frames = static_cast<std::size_t>(
                std::min(Seconds(sentDuration, stream->time_base), kLongestDamagedSeconds) * rate + 0.5);
        }
        damaged.piece.frames = frames;
        queue.push_back(damaged);
    }

    // Brings a frame in another layout or rate to those of the first;
    // nothing when that cannot be done.
    AVFrame* Converted(AVFrame* frame) {
        AVFrame* converted = av_frame_alloc();
        if (converted == nullptr) throw std::bad_alloc();
        av_channel_layout_copy(&converted->ch_layout, &layout);
        converted->sample_rate = sampleRate;
        converted->format = AV_SAMPLE_FMT_DBL;
        // The converter made for the frames before refuses frames of
        // another shape: one is made for these.
        bool done = converter != nullptr && swr_convert_frame(converter, converted, frame) >= 0;
        if (!done) {
            swr_free(&converter);
            done =
                swr_alloc_set_opts2(&converter, &layout, AV_SAMPLE_FMT_DBL, sampleRate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) >= 0 &&
                swr_init(converter) >= 0 && swr_convert_frame(converter, converted, frame) >= 0;
        }
        if (!done) av_frame_free(&converted);
        av_frame_free(&frame);
        return converted;
    }

    void QueueFrame(AVFrame* frame) {
        Piece decoded;
        decoded.piece.start = TimelineSeconds(frame->best_effort_timestamp);
        // A frame the decoder patched up from a damaged one: silence instead.
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
            decoded.piece.damaged = true;
            decoded.piece.frames = static_cast<std::size_t>(frame->nb_samples);
            lastFrameLength = decoded.piece.frames;
            av_frame_free(&frame);
            queue.push_back(decoded);
            return;
        }
        if (sampleRate != 0 &&
            (frame->sample_rate != sampleRate || av_channel_layout_compare(&frame->ch_layout, &layout) != 0)) {
            const std::size_t length = static_cast<std::size_t>(frame->nb_samples);
            frame = Converted(frame);
            ++convertedPieces;
            if (frame == nullptr) {
                // Nothing converts it: silence of its length.
                decoded.piece.damaged = true;
                decoded.piece.frames = length;
                queue.push_back(decoded);
                return;
            }
        }
        decoded.frame = frame;
        decoded.piece.frames = static_cast<std::size_t>(frame->nb_samples);
        lastFrameLength = decoded.piece.frames;
        queue.push_back(decoded);
    }

    // Reads and decodes until something more is queued; false at the end.
    bool DecodeStep() {
        // A decoder that keeps failing without taking further input has
        // broken down: the track ends there.
        if (failuresInARow > kMostFailuresInARow) {
            brokeOff = true;
            return false;
        }
        for (;;) {
            AVFrame* frame = av_frame_alloc();
            if (frame == nullptr) throw std::bad_alloc();
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == 0) {
                failuresInARow = 0;
                QueueFrame(frame);
                return true;
            }
            av_frame_free(&frame);
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) {
                ++failuresInARow;
                QueueDamage();
                return true;
            }
            if (draining) return false;
            if (!ReadPacket()) {
                avcodec_send_packet(decoder, nullptr);
                draining = true;
                continue;
            }
            sentTimestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            sentDuration = packet->duration;
            const int sent = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            failuresInARow = 0;
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                QueueDamage();
                return true;
            }
        }
    }
};

std::optional<std::vector<AudioTrack>> ListTracksWithLibav(BinaryFile file) {
    State state(std::move(file));
    if (!state.OpenContainer()) return std::nullopt;
    std::vector<AudioTrack> tracks;
    for (const AVStream* stream : AudioStreams(state.format)) {
        tracks.push_back(DescribeTrack(state.format, stream, static_cast<int>(tracks.size()) + 1));
    }
    return tracks;
}

LibavMediaFile::LibavMediaFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
LibavMediaFile::~LibavMediaFile() = default;

std::unique_ptr<MediaFile> OpenWithLibav(BinaryFile file, int trackNumber) {
    auto state = std::make_unique<State>(std::move(file));
    if (!state->OpenContainer()) return nullptr;
    const std::string& name = state->file.Name();
    const std::vector<const AVStream*> streams = AudioStreams(state->format);
    if (streams.empty()) throw SondrelError("It has no audio track", name);
    if (trackNumber < 0 || trackNumber > static_cast<int>(streams.size())) {
        throw SondrelError(NoSuchAudioTrack(trackNumber, static_cast<int>(streams.size())), name);
    }
    if (trackNumber == 0) {
        const auto isDefault = [](const AVStream* stream) {
            return (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
        };
        const auto found = std::find_if(streams.begin(), streams.end(), isDefault);
        trackNumber = found == streams.end() ? 1 : static_cast<int>(found - streams.begin()) + 1;
    }
    state->stream = state->format->streams[streams[static_cast<std::size_t>(trackNumber) - 1]->index];
    for (unsigned i = 0; i < state->format->nb_streams; ++i) {
        if (state->format->streams[i] != state->stream) state->format->streams[i]->discard = AVDISCARD_ALL;
    }

    auto media = std::make_unique<LibavMediaFile>(std::move(state));
    State& s = *media->state_;
    media->track_ = DescribeTrack(s.format, s.stream, trackNumber);
    const AVCodecParameters* parameters = s.stream->codecpar;
    const std::string cannotDecode =
        "Audio track " + std::to_string(trackNumber) + " (" + media->track_.codec + ") cannot be decoded";
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) throw SondrelError(cannotDecode, name);
    s.decoder = avcodec_alloc_context3(codec);
    s.packet = av_packet_alloc();
    if (s.decoder == nullptr || s.packet == nullptr) throw std::bad_alloc();
    if (avcodec_parameters_to_context(s.decoder, parameters) < 0) throw SondrelError(cannotDecode, name);
    s.decoder->pkt_timebase = s.stream->time_base;
    // Coded frames whose checksum fails count as damaged.
    s.decoder->err_recognition |= AV_EF_CRCCHECK;
    if (avcodec_open2(s.decoder, codec, nullptr) < 0) throw SondrelError(cannotDecode, name);

    // The samples keep the first decoded frame's layout and rate.
    while (std::none_of(s.queue.begin(), s.queue.end(), [](const State::Piece& p) { return p.frame != nullptr; })) {
        if (!s.DecodeStep()) break;
    }
    const auto first = std::find_if(s.queue.begin(), s.queue.end(), [](const State::Piece& p) { return p.frame; });
    const AVChannelLayout& layout = first != s.queue.end() ? first->frame->ch_layout : s.decoder->ch_layout;
    s.sampleRate = first != s.queue.end() ? first->frame->sample_rate : s.decoder->sample_rate;
    if (layout.nb_channels < 1 || s.sampleRate < 1) throw SondrelError(cannotDecode, name);
    av_channel_layout_copy(&s.layout, &layout);

    AudioFormat& format = media->format_;
    format.channels = s.layout.nb_channels;
    format.sampleRate = s.sampleRate;
    format.speakers = SpeakersOf(s.layout);
    const auto sampleFormat =
        static_cast<AVSampleFormat>(first != s.queue.end() ? first->frame->format : s.decoder->sample_fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(sampleFormat);
    format.floatingPoint = IsLossy(parameters->codec_id) || packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    if (format.floatingPoint) {
        format.bits = packed == AV_SAMPLE_FMT_DBL ? 64 : 32;
    } else {
        format.bits = s.decoder->bits_per_raw_sample > 0 ? s.decoder->bits_per_raw_sample
                                                         : 8 * av_get_bytes_per_sample(sampleFormat);
    }
    if (media->track_.durationSeconds) {
        format.frames = static_cast<std::uint64_t>(*media->track_.durationSeconds * format.sampleRate + 0.5);
        format.framesExact = false;
    }
    const std::string container = s.format->iformat->name;
    format.container = container.substr(0, container.find(','));
    return media;
}

bool LibavMediaFile::NextPiece(MediaPiece& piece) {
    State& s = *state_;
    av_frame_free(&s.current.frame);
    s.currentOffset = 0;
    const auto damagedAlone = [&] { return s.queue.size() == 1 && s.queue.front().frame == nullptr; };
    // A damaged frame is handed out once something follows it: at the very
    // end, it is where the file broke off.
    while (!s.ended && (s.queue.empty() || damagedAlone())) {
        if (!s.DecodeStep()) s.ended = true;
    }
    if (s.ended && damagedAlone()) {
        s.brokeOff = true;
        s.queue.clear();
    }
    if (s.queue.empty()) {
        s.current = {};
        const AudioTrack& track = track_;
        if (s.format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && track.durationSeconds &&
            s.reachedSeconds) {
            const double statedEnd = track.startMs.value_or(0.0) / 1000.0 + *track.durationSeconds;
            if (*s.reachedSeconds < statedEnd - kShortfallSeconds) s.brokeOff = true;
        }
        return false;
    }
    s.current = s.queue.front();
    s.queue.pop_front();
    piece = s.current.piece;
    if (piece.start) s.reachedSeconds = *piece.start + static_cast<double>(piece.frames) / s.sampleRate;
    return true;
}

std::size_t LibavMediaFile::ReadPiece(double* samples, std::size_t frames) {
    State& s = *state_;
    const std::size_t n = std::min(frames, s.current.piece.frames - s.currentOffset);
    if (s.current.frame == nullptr) {
        std::fill_n(samples, n * static_cast<std::size_t>(format_.channels), 0.0);
    } else {
        CopySamples(s.current.frame, s.currentOffset, n, samples);
    }
    s.currentOffset += n;
    return n;
}

void LibavMediaFile::SkipPiece(std::size_t frames) {
    State& s = *state_;
    s.currentOffset += std::min(frames, s.current.piece.frames - s.currentOffset);
}

bool LibavMediaFile::BrokeOff() const {
    return state_->brokeOff;
}

std::uint64_t LibavMediaFile::ConvertedPieces() const {
    return state_->convertedPieces;
}

int LibavMediaFile::Progress() const {
    const State& s = *state_;
    if (s.ended && s.queue.empty()) return 100;
    if (s.size == 0) return 0;
    const auto done = static_cast<double>(std::min(s.position, s.size)) / static_cast<double>(s.size);
    return static_cast<int>(std::min(99.0, 100.0 * done));
}

}  // namespace

extern "C" const MediaModule* SondrelMediaModule() {
    static const MediaModule module{OpenWithLibav, ListTracksWithLibav};
    return &module;
}
