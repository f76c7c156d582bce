// What the user chose for one conversion, and what the engine may ask of the
// window while it runs.
#pragma once

#include <string>

// Texts are kept exactly as the user left them; each is parsed only where and
// when it is needed, so a bad text fails only if it is used.
struct ConversionSettings {
    bool modifyVolume = false;
    bool normalise = false;   // off: amplify
    bool lockLR = false;
    std::string percentLR;    // real number: both channels, or left when not locked
    std::string percentR;     // real number: right channel when not locked
    bool compress = false;    // acts only together with modifyVolume
    int compressDb = 0;       // 0 to 20
    bool modifySampling = false;
    std::string outputRate;   // integer, Hz
    bool modifyFrame = false;
    std::string inputFps;     // real number
    std::string outputFps;    // real number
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
};

// A host that ignores everything; for callers with nothing to show.
class SilentHost : public ConversionHost {
public:
    void AdjustOutputRate(const std::string&) override {}
    void AdjustOutputFps(const std::string&) override {}
    void ReportProgress(int) override {}
    void Repaint() override {}
};
