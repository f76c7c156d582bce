// What the user chose for one conversion, what the engine may ask of its
// caller while it runs, and what a conversion to a loudness target came to.
#pragma once

#include <cstdint>
#include <optional>

#include "base/audio_format.h"

// A file's integrated loudness and true peak: of an input as measured
// before the conversion (the window measures on Open), or of an encoded
// output once decoded.
struct MeasuredLoudness {
    double integrated = 0.0;  // LUFS
    double truePeak = 0.0;    // dBTP
};

// Every number here has been read from the user's text already (see
// settings_texts.h): the engine parses nothing. A number whose change is off
// is not looked at.
struct ConversionSettings {
    bool modifyVolume = false;
    bool normalise = false;  // off: amplify
    bool lockLR = false;
    double percentLR = 0.0;  // both channels, or left when not locked
    double percentR = 0.0;   // right channel when not locked
    bool compress = false;   // acts only together with modifyVolume
    int compressDb = 0;      // 0 to 20
    bool modifySampling = false;
    std::int32_t outputRate = 0;  // Hz
    bool modifyFrame = false;
    double inputFps = 0.0;
    double outputFps = 0.0;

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
    // Which track of the input, and where its samples go in time.
    InputOptions input;
    // A WAV output carries what describes the input (a WAV file's bext,
    // LIST/INFO and iXML chunks, a film track's title and language).
    bool keepMetadata = true;
    // The input's loudness when it is known already: a loudness target whose
    // chain leaves every sample as it is (no mix, speed or rate change, no
    // compressor) takes it instead of measuring the input again.
    std::optional<MeasuredLoudness> inputLoudness;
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

// What the engine asks of its caller while a scan or a run goes on; what a
// run did comes back as its result.
class ConversionHost {
public:
    virtual ~ConversionHost() = default;
    // Progress 0 to 100; repaint at once.
    virtual void ReportProgress(int percent) = 0;
    // Repaint at once, handling no user input.
    virtual void Repaint() = 0;
    // Asked after every block: true ends the scan or the run with
    // a cancellation (ErrorKind::Cancelled), removing what it had begun to write.
    virtual bool StopRequested() { return false; }
};

// A host that ignores everything; for callers with nothing to show.
class SilentHost : public ConversionHost {
public:
    void ReportProgress(int) override {}
    void Repaint() override {}
};
