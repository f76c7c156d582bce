// MP2 through TwoLAME: constant bitrate, joint or plain stereo, optional CRC.
#include <twolame.h>

#include <memory>
#include <vector>

#include "base/errors.h"
#include "encoder.h"

namespace {

// twolame_close takes the address of the pointer; the handle closes TwoLAME also when the
// constructor throws after twolame_init.
struct TwolameCloser {
    void operator()(twolame_options* options) const { twolame_close(&options); }
};
using TwolameHandle = std::unique_ptr<twolame_options, TwolameCloser>;

// A Layer II frame of 1152 samples is at most 1728 bytes (384 kbps at
// 32 kHz, plus padding); 1.5 bytes a sample bounds that with room to spare.
constexpr std::size_t kOutputBytes = kMaxFramesPerCall * 3 / 2 + 16384;

// TwoLAME's setters return 0 on success; any other value throws, naming the setting.
void Require(int status, const char* what) {
    if (status != 0) throw SondrelError(std::string("TwoLAME refused ") + what);
}

class Mp2Encoder final : public Encoder {
public:
    // encoded_ is sized once; every call writes its output there, and it is passed on at once.
    Mp2Encoder(const TranscodeRequest& request, int sampleRate) : twolame_(twolame_init()), encoded_(kOutputBytes) {
        if (!twolame_) throw SondrelError("TwoLAME could not be started");
        twolame_options* options = twolame_.get();
        Require(twolame_set_num_channels(options, 2), "two channels");
        Require(twolame_set_in_samplerate(options, sampleRate), "the sample rate");
        Require(twolame_set_out_samplerate(options, sampleRate), "the sample rate");
        // 32 kHz and above is MPEG-1; lower rates use MPEG-2, e.g. 24000 Hz gives TWOLAME_MPEG2.
        Require(twolame_set_version(options, sampleRate >= 32000 ? TWOLAME_MPEG1 : TWOLAME_MPEG2), "the version");
        Require(
            twolame_set_mode(options, request.stereoMode == StereoMode::Joint ? TWOLAME_JOINT_STEREO : TWOLAME_STEREO),
            "the stereo mode");
        Require(twolame_set_bitrate(options, request.bitrateKbps), "the bitrate");
        Require(twolame_set_error_protection(options, request.errorProtection ? 1 : 0), "error protection");
        twolame_set_verbosity(options, 0);
        // The setters take each value alone; this call judges the combination, e.g. a bitrate the
        // chosen version does not allow.
        if (twolame_init_params(options) != 0) {
            throw SondrelError("TwoLAME cannot encode " + std::to_string(sampleRate) + " Hz stereo at " +
                               std::to_string(request.bitrateKbps) + " kbps");
        }
    }

    void Encode(const std::int16_t* samples, std::size_t frameCount, OutputFile& output) override {
        // frameCount counts stereo pairs; the return is the bytes written into encoded_, or a
        // negative error.
        WriteEncoded(twolame_encode_buffer_interleaved(twolame_.get(), samples, static_cast<int>(frameCount),
                                                       encoded_.data(), static_cast<int>(encoded_.size())),
                     output);
    }

    void Finish(OutputFile& output) override {
        // Encodes the samples still held back from the last frame.
        WriteEncoded(twolame_encode_flush(twolame_.get(), encoded_.data(), static_cast<int>(encoded_.size())), output);
    }

private:
    void WriteEncoded(int bytes, OutputFile& output) {
        // A negative count is TwoLAME's error code and goes into the message.
        if (bytes < 0) throw SondrelError("TwoLAME failed while encoding (error " + std::to_string(bytes) + ")");
        output.Write(encoded_.data(), static_cast<std::size_t>(bytes));
    }

    TwolameHandle twolame_;
    std::vector<unsigned char> encoded_;
};

}  // namespace

std::unique_ptr<Encoder> MakeMp2Encoder(const TranscodeRequest& request, int sampleRate) {
    return std::make_unique<Mp2Encoder>(request, sampleRate);
}
