// What the user chose for one conversion, and what the engine may ask of the
// window while it runs.
#pragma once

#include <optional>
#include <string>

#include "base/audio_format.h"

// Texts are kept exactly as the user left them; each is parsed only where and
// when it is needed, so a bad text fails only if it is used.
struct ConversionSettings {
    bool modifyVolume = false;
    bool normalise = false;  // off: amplify
    bool lockLR = false;
    std::string percentLR;  // real number: both channels, or left when not locked
    std::string percentR;   // real number: right channel when not locked
    bool compress = false;  // acts only together with modifyVolume
    int compressDb = 0;     // 0 to 20
    bool modifySampling = false;
    std::string outputRate;  // integer, Hz
    bool modifyFrame = false;
    std::string inputFps;   // real number
    std::string outputFps;  // real number

    // Beyond the classic controls; all off, the conversion is the classic
    // one, bit for bit.
    bool highQuality = false;  // band-limited speed and rate change
    bool keepPitch = false;    // the speed change keeps the pitch (with modifyFrame)
    // The converter's choices; the window leaves these as they are.
    OutputSampleFormat outputFormat = OutputSampleFormat::Int16;
    bool dither = true;                    // TPDF dither when more than 16 bits become 16
    bool keepChannels = false;             // no downmix of a multichannel input
    double centreDb = -3.0;                // downmix level of the centre channel
    double surroundDb = -3.0;              // downmix level of the surround channels
    std::optional<double> loudnessTarget;  // LUFS; replaces the volume change
    double truePeakCeiling = -1.0;         // dBTP, together with loudnessTarget
};

// What a conversion to a loudness target came to.
struct LoudnessOutcome {
    double targetLoudness = 0.0;  // LUFS asked for
    double inputLoudness = 0.0;   // LUFS of the signal before the loudness gain
    double gainDb = 0.0;          // the gain applied
    double outputLoudness = 0.0;  // LUFS of what was written
    double outputTruePeak = 0.0;  // dBTP of what was written (as far as measured)
    bool limited = false;         // the limiter had to act
    double limitedShare = 0.0;    // share of the time it acted, 0 to 1
    double deepestReductionDb = 0.0;
    bool targetMissed = false;  // the limiter's 12 dB were not enough
};

// The four operations the window offers the engine during a scan or a run.
class ConversionHost {
public:
    virtual ~ConversionHost() = default;
    // The engine had to change the output sample rate: show this text.
    virtual void AdjustOutputRate(const std::string& text) = 0;
    // The engine had to change the output frame rate: show this text.
    virtual void AdjustOutputFps(const std::string& text) = 0;
    // Progress 0 to 100; repaint at once.
    virtual void ReportProgress(int percent) = 0;
    // Repaint at once, handling no user input.
    virtual void Repaint() = 0;
    // Asked after every block: true ends the scan or the run with
    // a cancellation (ErrorKind::Cancelled), removing what it had begun to write.
    virtual bool StopRequested() { return false; }
    // A conversion to a loudness target tells how it went.
    virtual void ReportLoudness(const LoudnessOutcome&) {}
};

// A host that ignores everything; for callers with nothing to show.
class SilentHost : public ConversionHost {
public:
    void AdjustOutputRate(const std::string&) override {}
    void AdjustOutputFps(const std::string&) override {}
    void ReportProgress(int) override {}
    void Repaint() override {}
};
