// MP3 through LAME: constant bitrate, joint or plain stereo, optional CRC,
// an ID3v2 tag with the title and language when they are given, and the
// LAME Info tag written back over the first frame at the end.
#include <lame/lame.h>

#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "encoder.h"
#include "utf16.h"

namespace {

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LameHandle = std::unique_ptr<lame_global_flags, LameCloser>;

// LAME's own bound for one call's output, plus what a flush may give.
constexpr std::size_t kOutputBytes = kMaxFramesPerCall * 5 / 4 + 7200;

void Require(int status, const char* what) {
    if (status < 0) throw SondrelError(std::string("LAME refused ") + what);
}

class Mp3Encoder final : public Encoder {
public:
    Mp3Encoder(const TranscodeRequest& request, int sampleRate) : lame_(lame_init()), encoded_(kOutputBytes) {
        if (!lame_) throw SondrelError("LAME could not be started");
        lame_global_flags* flags = lame_.get();
        Require(lame_set_num_channels(flags, 2), "two channels");
        Require(lame_set_in_samplerate(flags, sampleRate), "the sample rate");
        // Without this LAME would pick its own output rate for low bitrates.
        Require(lame_set_out_samplerate(flags, sampleRate), "the sample rate");
        Require(lame_set_mode(flags, request.stereoMode == StereoMode::Joint ? JOINT_STEREO : STEREO),
                "the stereo mode");
        Require(lame_set_VBR(flags, vbr_off), "constant bitrate");
        Require(lame_set_brate(flags, request.bitrateKbps), "the bitrate");
        Require(lame_set_error_protection(flags, request.errorProtection ? 1 : 0), "error protection");
        Require(lame_set_bWriteVbrTag(flags, 1), "the Info tag");
        lame_set_write_id3tag_automatic(flags, 0);
        const bool tagged = !request.title.empty() || !request.language.empty();
        if (tagged) {
            id3tag_init(flags);
            id3tag_v2_only(flags);
            if (!request.title.empty()) id3tag_set_textinfo_utf16(flags, "TIT2", Utf16(request.title).data());
            if (!request.language.empty()) id3tag_set_textinfo_utf16(flags, "TLAN", Utf16(request.language).data());
        }
        if (lame_init_params(flags) < 0) {
            throw SondrelError("LAME cannot encode " + std::to_string(sampleRate) + " Hz stereo at " +
                               std::to_string(request.bitrateKbps) + " kbps");
        }
        if (tagged) {
            id3v2_.resize(lame_get_id3v2_tag(flags, nullptr, 0));
            if (lame_get_id3v2_tag(flags, id3v2_.data(), id3v2_.size()) != id3v2_.size()) {
                throw SondrelError("LAME could not make the ID3v2 tag");
            }
        }
    }

    void Encode(const std::int16_t* samples, std::size_t frameCount, OutputFile& output) override {
        WriteTagFirst(output);
        // LAME reads the samples only; its interface lacks the const.
        const int bytes =
            lame_encode_buffer_interleaved(lame_.get(), const_cast<short*>(samples), static_cast<int>(frameCount),
                                           encoded_.data(), static_cast<int>(encoded_.size()));
        WriteEncoded(bytes, output);
    }

    void Finish(OutputFile& output) override {
        WriteTagFirst(output);
        WriteEncoded(lame_encode_flush(lame_.get(), encoded_.data(), static_cast<int>(encoded_.size())), output);
        // The Info tag replaces the empty frame that LAME put first, so that
        // players know the exact length and the encoder's delay and padding.
        const std::size_t tagBytes = lame_get_lametag_frame(lame_.get(), encoded_.data(), encoded_.size());
        if (tagBytes > encoded_.size()) throw SondrelError("LAME's Info tag does not fit its buffer");
        if (tagBytes > 0) output.WriteAt(id3v2_.size(), encoded_.data(), tagBytes);
    }

private:
    // The ID3v2 tag stands before the first frame.
    void WriteTagFirst(OutputFile& output) {
        if (tagWritten_) return;
        output.Write(id3v2_.data(), id3v2_.size());
        tagWritten_ = true;
    }

    void WriteEncoded(int bytes, OutputFile& output) {
        if (bytes < 0) throw SondrelError("LAME failed while encoding (error " + std::to_string(bytes) + ")");
        output.Write(encoded_.data(), static_cast<std::size_t>(bytes));
    }

    LameHandle lame_;
    std::vector<unsigned char> encoded_;
    std::vector<unsigned char> id3v2_;
    bool tagWritten_ = false;
};

}  // namespace

std::unique_ptr<Encoder> MakeMp3Encoder(const TranscodeRequest& request, int sampleRate) {
    return std::make_unique<Mp3Encoder>(request, sampleRate);
}
