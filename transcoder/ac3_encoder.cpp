// AC3 through libavcodec's "ac3" encoder: planar float samples, mono to 5.1,
// frames of 1536 samples, raw AC3 frames out.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <memory>
#include <string>

#include "base/errors.h"
#include "encoder.h"

namespace {

// Each libav free function takes the address of the pointer, so these closers let the unique_ptr
// handles release the context, frame and packet. This also happens when the constructor throws
// halfway, because the members already exist by then.
struct CodecContextCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextCloser>;
using FrameHandle = std::unique_ptr<AVFrame, FrameCloser>;
using PacketHandle = std::unique_ptr<AVPacket, PacketCloser>;

// Turns a negative libav status into libav's text. The zeroed buffer keeps the result a terminated
// string.
std::string AvErrorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

// Every libav failure in the class ends here, so each message names the encoder, the step that
// failed and libav's own reason.
[[noreturn]] void FailWith(const std::string& what, int status) {
    throw SondrelError("the AC3 encoder " + what + ": " + AvErrorText(status));
}

// "stereo", "5.1(side)", ... as libavcodec names the layout.
std::string LayoutName(const AVChannelLayout& layout) {
    // A description longer than 64 bytes comes back cut short; only an error from libav gives "?".
    char name[64] = {};
    if (av_channel_layout_describe(&layout, name, sizeof name) < 0) return "?";
    return name;
}

// Samples arrive as interleaved 16-bit integers and are copied, as planar floats, into frame_
// until it holds frame_size samples per channel; only then is the frame sent. filled_ carries a
// partly filled frame from one Encode call to the next, and Finish pads and sends it.
class Ac3Encoder final : public Encoder {
public:
    // The context must be fully set before avcodec_open2. The frame is set up last because
    // frame_size, which sizes its planes, is only known once the codec is open.
    Ac3Encoder(const TranscodeRequest& request, int sampleRate, std::uint32_t speakerMask) {
        const AVCodec* codec = avcodec_find_encoder_by_name("ac3");
        if (!codec) throw SondrelError("this libavcodec has no AC3 encoder");
        context_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!context_ || !frame_ || !packet_) throw SondrelError("out of memory for the AC3 encoder");

        context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context_->sample_rate = sampleRate;
        // The request is in kbps and libavcodec wants bits per second: 224 becomes 224000.
        context_->bit_rate = static_cast<std::int64_t>(request.bitrateKbps) * 1000;
        bitrateKbps_ = request.bitrateKbps;
        // The WAV channel mask numbers the speakers as AV_CH_* does.
        AVChannelLayout layout{};
        int status = av_channel_layout_from_mask(&layout, speakerMask);
        if (status >= 0) status = av_channel_layout_copy(&context_->ch_layout, &layout);
        if (status < 0) FailWith("got no channel layout", status);
        // For a layout made from a mask, this is the number of bits set, e.g. 2 for front left and
        // front right.
        channels_ = static_cast<std::size_t>(context_->ch_layout.nb_channels);
        if (request.dialnorm) {
            // A private option of the ac3 encoder, so it goes on priv_data, and before
            // avcodec_open2 reads it; without a dialnorm the encoder keeps its default.
            status = av_opt_set_int(context_->priv_data, "dialnorm", *request.dialnorm, 0);
            if (status < 0) FailWith("refused dialnorm " + std::to_string(*request.dialnorm), status);
        }
        status = avcodec_open2(context_.get(), codec, nullptr);
        if (status < 0) {
            FailWith("refused " + std::to_string(sampleRate) + " Hz " + LayoutName(layout) + " at " +
                         std::to_string(request.bitrateKbps) + " kbps",
                     status);
        }

        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = sampleRate;
        frame_->nb_samples = context_->frame_size;  // 1536
        status = av_channel_layout_copy(&frame_->ch_layout, &layout);
        // With the planar float format this allocates one plane per channel, each of nb_samples
        // floats.
        if (status >= 0) status = av_frame_get_buffer(frame_.get(), 0);
        if (status < 0) FailWith("got no frame buffer", status);
    }

    // Example with frame_size 1536: filled_ 1000 and 2000 new frames gives room 536; those fill
    // and send the frame. The remaining 1464 then start a new frame, which waits for the next call
    // or Finish.
    void Encode(const std::int16_t* samples, std::size_t frameCount, OutputFile& output) override {
        while (frameCount > 0) {
            if (filled_ == 0) PrepareFrame();
            const std::size_t room = static_cast<std::size_t>(context_->frame_size) - filled_;
            const std::size_t taken = frameCount < room ? frameCount : room;
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                // Deinterleaving: sample i of a channel sits at samples[channels_ * i + channel],
                // so for stereo the right channel reads indexes 1, 3, 5 and so on.
                float* plane = reinterpret_cast<float*>(frame_->data[channel]) + filled_;
                for (std::size_t i = 0; i < taken; ++i) {
                    // Scaling by 1/32768 maps -32768 to -1.0 and 32767 to just under 1.0.
                    plane[i] = static_cast<float>(samples[channels_ * i + channel]) * kSampleScale;
                }
            }
            samples += channels_ * taken;
            frameCount -= taken;
            filled_ += taken;
            if (filled_ == static_cast<std::size_t>(context_->frame_size)) SendFrame(output);
        }
    }

    void Finish(OutputFile& output) override {
        // The encoder takes whole frames only: the last one is padded with silence.
        if (filled_ > 0) {
            // E.g. filled_ 1464 leaves 72 zeros to write at the end of each plane.
            const std::size_t missing = static_cast<std::size_t>(context_->frame_size) - filled_;
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                float* samples = reinterpret_cast<float*>(frame_->data[channel]) + filled_;
                std::fill(samples, samples + missing, 0.0f);
            }
            SendFrame(output);
        }
        // A null frame starts draining; ReceivePackets then returns on AVERROR_EOF once the last
        // packet is written.
        const int status = avcodec_send_frame(context_.get(), nullptr);
        if (status < 0) FailWith("could not be flushed", status);
        ReceivePackets(output);
    }

private:
    static constexpr float kSampleScale = 1.0f / 32768.0f;

    // The encoder may still hold the buffer of the frame sent last.
    void PrepareFrame() {
        // Run only when a new frame starts, before any sample is written into it.
        const int status = av_frame_make_writable(frame_.get());
        if (status < 0) FailWith("got no writable frame", status);
    }

    void SendFrame(OutputFile& output) {
        // Timestamps count samples: the n-th frame sent gets n * frame_size.
        frame_->pts = nextTimestamp_;
        nextTimestamp_ += context_->frame_size;
        const int status = avcodec_send_frame(context_.get(), frame_.get());
        // The bits a frame needs grow with its channels: a low bitrate that
        // carries stereo may not carry 5.1.
        if (status < 0)
            FailWith("failed on " + LayoutName(context_->ch_layout) + " at " + std::to_string(bitrateKbps_) +
                         " kbps (a higher bitrate may help)",
                     status);
        // Reset only after a successful send, since a failed send throws first.
        filled_ = 0;
        ReceivePackets(output);
    }

    // Writes every packet the encoder has ready. EAGAIN (it wants more input) and EOF (fully
    // drained) both end the loop normally.
    void ReceivePackets(OutputFile& output) {
        for (;;) {
            const int status = avcodec_receive_packet(context_.get(), packet_.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) FailWith("failed", status);
            output.Write(packet_->data, static_cast<std::size_t>(packet_->size));
            // Releases the packet's data so packet_ can be filled again by the next receive.
            av_packet_unref(packet_.get());
        }
    }

    CodecContextHandle context_;
    FrameHandle frame_;
    PacketHandle packet_;
    int bitrateKbps_ = 0;
    std::size_t channels_ = 2;
    // Samples per channel already in frame_; below frame_size between calls.
    std::size_t filled_ = 0;
    std::int64_t nextTimestamp_ = 0;
};

}  // namespace

// The constructor does all setup, so a refused rate, layout or bitrate throws here, before any
// output is written.
std::unique_ptr<Encoder> MakeAc3Encoder(const TranscodeRequest& request, int sampleRate, std::uint32_t speakerMask) {
    return std::make_unique<Ac3Encoder>(request, sampleRate, speakerMask);
}
