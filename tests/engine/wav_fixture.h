// Small WAV files made in memory for the engine's tests and a host that
// records what the engine reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "conversion_settings.h"
#include "step_ratio.h"
#include "temp_folder.h"

namespace fixture {

struct Frame {
    std::int16_t left = 0;
    std::int16_t right = 0;
    bool operator==(const Frame&) const = default;
};

enum class Layout {
    Canonical,           // "fmt " of 16 bytes, "data" at byte 36, samples from 44
    Fmt18,               // "fmt " of 18 bytes (cbSize 0), "data" at 38, samples from 46
    ListBeforeData,      // "fmt " of 16, a LIST chunk of 26 bytes, then "data"
    OddChunkBeforeData,  // "fmt " of 16, a chunk of 3 bytes plus its pad byte, then "data"
    Extensible,          // WAVE_FORMAT_EXTENSIBLE, 40-byte "fmt " with a subformat GUID
};

struct WavFields {
    Layout layout = Layout::Canonical;
    std::int32_t sampleRate = 44100;
    std::uint16_t channels = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t formatTag = 1;                  // the subformat for Layout::Extensible
    std::optional<std::uint32_t> statedDataSize;  // default: the bytes of the frames
    std::string riffId = "RIFF";                  // bytes 0 to 3
    std::string waveFmt = "WAVEfmt";              // bytes 8 to 14
};

// The bytes of a WAV file holding `frames`, followed by `trailing` bytes.
std::vector<std::uint8_t> WavBytes(const WavFields& fields, const std::vector<Frame>& frames,
                                   const std::vector<std::uint8_t>& trailing = {});

// Byte offset of the first sample for a layout.
std::size_t DataOffset(Layout layout);

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);

// Header fields and frames of a WAV file the engine wrote (canonical layout),
// decoded here independently of the engine.
struct WrittenWav {
    std::string riffId, waveId, fmtId, dataId;
    std::uint32_t riffSize = 0, fmtSize = 0, byteRate = 0, dataSize = 0;
    std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    std::int32_t sampleRate = 0;
    std::uintmax_t fileLength = 0;
    std::vector<Frame> frames;  // every whole frame from byte 44 to the end of the file
};
WrittenWav ReadWrittenWav(const std::filesystem::path& path);

using ::TempFolder;

// Writes a WAV of `frames` into `folder` and returns its name.
std::string WriteWav(const TempFolder& folder, const std::string& name, const WavFields& fields,
                     const std::vector<Frame>& frames, const std::vector<std::uint8_t>& trailing = {});

// Records every call the engine makes on its host, in order.
class RecordingHost : public ConversionHost {
public:
    void ReportProgress(int percent) override;
    void Repaint() override;

    std::vector<int> progress;
    std::vector<std::string> calls;  // "progress 67", "repaint"
};

// The settings a step's floor corrected, as the calls on the window that
// once showed them: "rate 44100", "fps 6.25".
std::vector<std::string> CorrectionCalls(const StepRatio& ratio);

// Number of file descriptors this process holds open.
int OpenDescriptorCount();

// The message of the SondrelError that `action` raises, or "" when it raises none.
template <typename Action>
std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const SondrelError& error) {
        return error.what();
    }
    return "";
}

// The kind of the SondrelError that `action` raises, or nothing when it raises none.
template <typename Action>
std::optional<ErrorKind> KindOf(Action action) {
    try {
        action();
    } catch (const SondrelError& error) {
        return error.Kind();
    }
    return std::nullopt;
}

// The path of a fixture file copied into the repository.
std::string FixturePath(const std::string& name);

}  // namespace fixture
