/*
 * Decodes an encoded output again with libavcodec and measures what a player would hear.
 * MeasureEncodedFile reads the file in fixed chunks and lets the libavcodec parser cut them into
 * coded packets. It sends each packet to the decoder and hands every decoded frame to a
 * DecodedMeter. That meter interleaves the samples in 16-bit scale into a LoudnessMeter set up
 * from the first frame. The parser must be drained with empty input, and the decoder with a null
 * packet, before the figures are read. Every libavcodec failure becomes a SondrelError that names
 * the output.
 */
#include "output_loudness.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/audio_format.h"
#include "base/errors.h"
#include "dsp/loudness_meter.h"
#include "io/binary_file.h"
#include "progress_meter.h"

namespace {

// Bytes read per chunk. The buffer holds this plus libavcodec's padding, so memory stays fixed
// whatever the file's length.
constexpr std::size_t kReadBytes = 64 * 1024;

// Deleters for unique_ptr, so each libavcodec object is freed on every path out, the SondrelError
// throws included.
struct CodecContextCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ParserCloser {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Turns a negative libavcodec status into readable text with av_strerror. The zeroed buffer keeps
// the text terminated.
[[noreturn]] void Fail(const std::string& fileName, const std::string& what, int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw SondrelError("output '" + fileName + "' cannot be decoded to measure it: " + what + ": " + text);
}

// A value outside the three cases falls through to AV_CODEC_ID_NONE.
AVCodecID CodecOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Mp2: return AV_CODEC_ID_MP2;
    case OutputFormat::Mp3: return AV_CODEC_ID_MP3;
    case OutputFormat::Ac3: return AV_CODEC_ID_AC3;
    }
    return AV_CODEC_ID_NONE;
}

// The speaker of each decoded channel; libavcodec's channel numbers are the
// bit numbers of the WAV channel mask.
std::vector<std::uint32_t> SpeakersOf(const AVChannelLayout& layout) {
    std::vector<std::uint32_t> speakers;
    for (int index = 0; index < layout.nb_channels; ++index) {
        const AVChannel channel = av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(index));
        // A channel gets a speaker bit only in native order and with a number below 18, the bits
        // the WAV mask defines. For example, channel 2 becomes 1 << 2 = 4. Any other channel is
        // unknown.
        const bool named = layout.order == AV_CHANNEL_ORDER_NATIVE && channel >= 0 && channel < 18;
        speakers.push_back(named ? 1u << channel : speaker::kUnknown);
    }
    // Two channels outside native order are taken as front left and right, replacing the unknown
    // entries the loop produced.
    if (layout.nb_channels == 2 && layout.order != AV_CHANNEL_ORDER_NATIVE) {
        return {speaker::kFrontLeft, speaker::kFrontRight};
    }
    return speakers;
}

// Decodes frame after frame into the meter, which is made for the first
// frame's channels and rate.
class DecodedMeter {
public:
    explicit DecodedMeter(std::string fileName) : fileName_(std::move(fileName)) {}

    // The first frame fixes the channel count and the rate. A later frame that differs throws,
    // because the meter was built for the first frame's values.
    void Add(const AVFrame& frame) {
        const int channels = frame.ch_layout.nb_channels;
        if (!meter_) {
            channels_ = channels;
            sampleRate_ = frame.sample_rate;
            meter_ = std::make_unique<LoudnessMeter>(channels, frame.sample_rate, SpeakersOf(frame.ch_layout),
                                                     LoudnessMeter::kIntegrated | LoudnessMeter::kTruePeak);
        }
        if (channels != channels_ || frame.sample_rate != sampleRate_) {
            throw SondrelError("output '" + fileName_ + "' changes its channels or rate while it is decoded");
        }
        const auto frames = static_cast<std::size_t>(frame.nb_samples);
        const auto width = static_cast<std::size_t>(channels);
        // Frame i of channel c goes to i * width + c. With two channels, sample 5 of the second
        // channel lands at 11.
        samples_.resize(frames * width);
        for (std::size_t channel = 0; channel < width; ++channel) {
            for (std::size_t i = 0; i < frames; ++i) samples_[i * width + channel] = Sample(frame, channel, i);
        }
        meter_->Add(samples_.data(), frames);
    }

    DecodedLoudness Figures() const {
        // A file from which no frame was ever decoded yields no figures.
        if (!meter_) throw SondrelError("output '" + fileName_ + "' decodes to nothing");
        const LoudnessFigures figures = meter_->Figures();
        return {figures.integrated, figures.truePeak};
    }

private:
    // One sample in 16-bit scale, whatever sample format the decoder gives.
    double Sample(const AVFrame& frame, std::size_t channel, std::size_t index) const {
        const auto width = static_cast<std::size_t>(channels_);
        // The float formats are scaled by 32768, so 1.0 reaches the top of the 16-bit range.
        // Planar formats keep one plane per channel in extended_data. Packed formats interleave
        // all channels in plane 0, indexed as in Add.
        switch (frame.format) {
        case AV_SAMPLE_FMT_FLTP: return 32768.0 * reinterpret_cast<const float*>(frame.extended_data[channel])[index];
        case AV_SAMPLE_FMT_FLT:
            return 32768.0 * reinterpret_cast<const float*>(frame.extended_data[0])[index * width + channel];
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const std::int16_t*>(frame.extended_data[channel])[index];
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const std::int16_t*>(frame.extended_data[0])[index * width + channel];
        default: throw SondrelError("output '" + fileName_ + "' decodes to an unexpected sample format");
        }
    }

    std::string fileName_;
    int channels_ = 0;
    int sampleRate_ = 0;
    std::unique_ptr<LoudnessMeter> meter_;
    std::vector<double> samples_;
};

}  // namespace

DecodedLoudness MeasureEncodedFile(const std::string& fileName, OutputFormat format, std::ostream& progress) {
    const AVCodecID codecId = CodecOf(format);
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec) throw SondrelError("this libavcodec has no " + FormatName(format) + " decoder");
    // All four objects are allocated before any is checked. unique_ptr skips its deleter for a
    // null pointer, so only the ones that were created are freed.
    std::unique_ptr<AVCodecParserContext, ParserCloser> parser(av_parser_init(codecId));
    std::unique_ptr<AVCodecContext, CodecContextCloser> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    if (!parser || !context || !frame || !packet) throw SondrelError("out of memory for the decoder");
    int status = avcodec_open2(context.get(), codec, nullptr);
    if (status < 0) Fail(fileName, "the decoder did not start", status);

    // Open and size errors are rethrown with the output's name in front.
    BinaryFile file;
    std::uint64_t fileBytes = 0;
    try {
        file = BinaryFile::OpenForReading(fileName);
        fileBytes = file.Size();
    } catch (const SondrelError& error) {
        throw SondrelError("output '" + fileName + "': " + error.what());
    }
    progress << "Measuring the loudness of the decoded output" << std::endl;
    // Progress counts bytes read from the file, not decoded frames.
    ProgressMeter meter(fileBytes, progress);
    DecodedMeter decoded(fileName);

    // Sends one packet, or null to flush, then takes every frame the decoder yields. EAGAIN means
    // it wants more input and EOF means the flush is done; any other status fails.
    auto decodePacket = [&](const AVPacket* coded) {
        status = avcodec_send_packet(context.get(), coded);
        if (status < 0) Fail(fileName, "a frame does not decode", status);
        while ((status = avcodec_receive_frame(context.get(), frame.get())) == 0) decoded.Add(*frame);
        if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) Fail(fileName, "a frame does not decode", status);
    };

    // The parser reads AV_INPUT_BUFFER_PADDING_SIZE bytes past the data.
    std::vector<std::uint8_t> bytes(kReadBytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    bool ended = false;
    while (!ended) {
        std::size_t got = 0;
        try {
            got = file.ReadUpTo(bytes.data(), kReadBytes);
        } catch (const SondrelError& error) {
            throw SondrelError("output '" + fileName + "': " + error.what());
        }
        // A call with no data drains what the parser still holds.
        ended = got == 0;
        std::size_t used = 0;
        // Feeds the parser until the chunk is consumed. Once the input has ended, it keeps calling
        // with zero bytes while the parser still returns packets, so the last buffered frame is
        // not lost.
        do {
            const int taken =
                av_parser_parse2(parser.get(), context.get(), &packet->data, &packet->size, bytes.data() + used,
                                 static_cast<int>(got - used), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (taken < 0) Fail(fileName, "its frames cannot be found", taken);
            used += static_cast<std::size_t>(taken);
            if (packet->size > 0) decodePacket(packet.get());
        } while (used < got || (ended && packet->size > 0));
        meter.Advance(got);
    }
    // The null packet puts the decoder into draining, so the frames it still holds reach the meter
    // before the figures are read.
    decodePacket(nullptr);
    return decoded.Figures();
}
