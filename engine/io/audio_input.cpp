#include "io/audio_input.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/errors.h"
#include "io/media_file.h"
#include "io/sound_file.h"
#include "io/timed_input.h"
#include "io/wave_header.h"

const char* const kReadableFormats =
    "WAV (8, 16, 24 and 32-bit integer, 32 and 64-bit float, also RF64 and BW64), Wave64, AIFF, AIFC, FLAC, "
    "CAF, AU, Ogg Vorbis, Opus and MP3; the audio tracks of MKV, WebM, MP4, MOV, MPEG-TS, M2TS, VOB and AVI "
    "films; AC3, E-AC3, DTS, TrueHD, AAC, MP2 and MKA";

// The WAV family's samples are little-endian, as this processor's are.
static_assert(std::endian::native == std::endian::little, "samples are read in place");

namespace {

// 24-bit samples to 16-bit scale: the top two bytes are the 16-bit sample.
constexpr double kScale24 = 1.0 / 256.0;
constexpr double kScale32 = 1.0 / 65536.0;

// Bytes after the end of a block, so that decoding may read a little past
// its last sample.
constexpr std::size_t kBlockSlack = 16;

// A 24-bit sample from four bytes read at once, sign-extended by the shifts.
std::int32_t Read24(const std::uint8_t* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return static_cast<std::int32_t>(word << 8) >> 8;
}

std::int32_t Read32(const std::uint8_t* bytes) {
    std::int32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// More channels than any speaker layout has: a damaged header, which would
// ask for absurd amounts of memory.
constexpr int kMostChannels = 64;

void RefuseAbsurdChannels(int channels, const std::string& fileName) {
    if (channels < 1 || channels > kMostChannels) {
        throw SondrelError(messages::AbsurdChannels(channels, kMostChannels), fileName);
    }
}

// 24-bit samples to doubles in 16-bit scale, four at a time where the
// processor can shuffle bytes (SSSE3): each sample's three bytes go to the
// top of a 32-bit lane, which makes 256 times its value.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) std::size_t Decode24Ssse3(const std::uint8_t* bytes, std::size_t count,
                                                           double* samples) {
    const __m128i toLanes = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128d scale = _mm_set1_pd(kScale24 / 256.0);
    std::size_t i = 0;
    // Each step reads 16 bytes for 12: the block has room after its end.
    for (; i + 4 <= count; i += 4) {
        const __m128i lanes =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * i)), toLanes);
        _mm_storeu_pd(samples + i, _mm_mul_pd(_mm_cvtepi32_pd(lanes), scale));
        _mm_storeu_pd(samples + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(lanes, lanes)), scale));
    }
    return i;
}
#endif

void Decode24(const std::uint8_t* bytes, std::size_t count, double* samples) {
    std::size_t i = 0;
#if defined(__x86_64__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) i = Decode24Ssse3(bytes, count, samples);
#endif
    for (; i < count; ++i) samples[i] = Read24(bytes + 3 * i) * kScale24;
}

// The encodings our own reader decodes; the rest goes to libsndfile.
bool DecodesItself(const WaveInput& input) {
    const int bits = input.header.bitsPerSample;
    const int channels = input.header.channels;
    if (channels < 1) return false;
    if (input.encoding == kFormatPcm) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (input.encoding == kFormatFloat) return bits == 32 || bits == 64;
    return false;
}

// A WAV family file, read in blocks of up to kBlockFrames frames.
class WaveFamilyInput final : public AudioInput {
public:
    explicit WaveFamilyInput(WaveInput input)
        : input_(std::move(input)),
          bytesPerSample_(input_.header.bitsPerSample / 8),
          frameBytes_(static_cast<std::size_t>(input_.header.channels) * bytesPerSample_),
          reader_(input_.dataBytes, frameBytes_),
          block_(kBlockFrames * frameBytes_ + kBlockSlack) {
        format_.channels = input_.header.channels;
        format_.sampleRate = input_.header.sampleRate;
        format_.bits = input_.header.bitsPerSample;
        format_.floatingPoint = input_.encoding == kFormatFloat;
        format_.speakers = SpeakersOfMask(input_.channelMask, format_.channels);
        format_.frames = input_.dataBytes / frameBytes_;
        format_.container = "WAV";
    }

    std::size_t ReadStereoBlock(StereoFrame* frames) override {
        const bool stereo16 = format_.channels == 2 && format_.bits == 16;
        if (stereo16) return reader_.ReadBlock(input_.file, frames);
        const std::size_t n = reader_.ReadBlock(input_.file, block_.data());
        const std::uint8_t* bytes = block_.data();
        for (std::size_t frame = 0; frame < n; ++frame) {
            std::int16_t samples[2];
            for (int channel = 0; channel < format_.channels; ++channel) {
                const std::uint8_t* at =
                    bytes + frame * frameBytes_ + static_cast<std::size_t>(channel) * bytesPerSample_;
                samples[channel] = format_.bits == 8 ? static_cast<std::int16_t>((at[0] - 128) * 256)
                                                     : static_cast<std::int16_t>(at[0] | at[1] << 8);
            }
            frames[frame] = {samples[0], samples[format_.channels - 1]};
        }
        return n;
    }

    // The file is read a block at a time; the frames are decoded as they are
    // asked for, so that a caller taking a few at a time keeps them in the
    // processor's caches.
    std::size_t ReadSamples(double* samples, std::size_t maxFrames) override {
        if (pendingFrames_ == 0) {
            pendingFrames_ = reader_.ReadBlock(input_.file, block_.data());
            pendingOffset_ = 0;
        }
        const std::size_t n = std::min(maxFrames, pendingFrames_);
        const std::size_t count = n * static_cast<std::size_t>(format_.channels);
        const std::uint8_t* bytes = block_.data() + pendingOffset_ * frameBytes_;
        pendingFrames_ -= n;
        pendingOffset_ += n;
        if (format_.floatingPoint && format_.bits == 32) {
            for (std::size_t i = 0; i < count; ++i) {
                float value;
                std::memcpy(&value, bytes + 4 * i, 4);
                samples[i] = static_cast<double>(value) * 32768.0;
            }
        } else if (format_.floatingPoint) {
            for (std::size_t i = 0; i < count; ++i) {
                double value;
                std::memcpy(&value, bytes + 8 * i, 8);
                samples[i] = value * 32768.0;
            }
        } else if (format_.bits == 24) {
            Decode24(bytes, count, samples);
        } else if (format_.bits == 32) {
            for (std::size_t i = 0; i < count; ++i) samples[i] = Read32(bytes + 4 * i) * kScale32;
        } else if (format_.bits == 16) {
            for (std::size_t i = 0; i < count; ++i) {
                samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) samples[i] = (bytes[i] - 128) * 256.0;
        }
        return n;
    }

    bool Finished() const override { return reader_.Finished() && pendingFrames_ == 0; }
    int Progress() const override { return reader_.Progress(); }

private:
    WaveInput input_;
    std::size_t bytesPerSample_;
    std::size_t frameBytes_;
    BlockReader reader_;
    std::vector<std::uint8_t> block_;
    std::size_t pendingFrames_ = 0;  // read into block_, not yet decoded
    std::size_t pendingOffset_ = 0;
};

// Everything libsndfile reads.
class SoundFileInput final : public AudioInput {
public:
    explicit SoundFileInput(std::unique_ptr<SoundFile> sound) : sound_(std::move(sound)) {
        format_ = sound_->Format();
        shorts_.resize(kBlockFrames * static_cast<std::size_t>(format_.channels));
    }

    std::size_t ReadStereoBlock(StereoFrame* frames) override {
        const std::size_t n = Ended(sound_->ReadShorts(shorts_.data(), kBlockFrames), kBlockFrames);
        const int channels = format_.channels;
        for (std::size_t frame = 0; frame < n; ++frame) {
            const std::int16_t* samples = shorts_.data() + frame * static_cast<std::size_t>(channels);
            frames[frame] = {samples[0], samples[channels - 1]};
        }
        return n;
    }

    std::size_t ReadSamples(double* samples, std::size_t maxFrames) override {
        return Ended(sound_->ReadDoubles(samples, maxFrames), maxFrames);
    }

    bool Finished() const override { return finished_; }

    int Progress() const override {
        if (finished_ || format_.frames == 0) return finished_ ? 100 : 0;
        const double done = static_cast<double>(sound_->FramesRead()) / static_cast<double>(format_.frames);
        return static_cast<int>(std::min(99.0, 100.0 * done));
    }

private:
    // The stream has ended when a read brings fewer frames than asked, or
    // all the frames its header promised.
    std::size_t Ended(std::size_t got, std::size_t asked) {
        if (got < asked || (format_.frames > 0 && sound_->FramesRead() >= format_.frames)) finished_ = true;
        return got;
    }

    std::unique_ptr<SoundFile> sound_;
    std::vector<std::int16_t> shorts_;
    bool finished_ = false;
};

std::string DescribeWave(const WaveInput& input) {
    return messages::UndecodedWave(input.header.channels, input.header.bitsPerSample, input.encoding);
}

// The first bytes of a file, as many of `count` as it has.
std::vector<std::uint8_t> FirstBytes(const std::string& fileName, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    BinaryFile file = BinaryFile::OpenForReading(fileName);
    bytes.resize(file.ReadUpTo(bytes.data(), count));
    return bytes;
}

bool TagAt(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* tag) {
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// RIFX: the WAV layout with big-endian numbers, which libsndfile reads and
// our WAV reader does not.
bool IsRifx(const std::vector<std::uint8_t>& start) {
    return TagAt(start, 0, "RIFX") && TagAt(start, 8, "WAVE");
}

// An 8SVX file of more than one channel keeps them one after the other,
// which libsndfile takes for interleaved frames: libavformat reads it.
bool IsSeveralChannel8svx(const std::vector<std::uint8_t>& start, const SoundFile& sound) {
    return TagAt(start, 0, "FORM") && TagAt(start, 8, "8SVX") && sound.Format().channels > 1;
}

std::unique_ptr<AudioInput> SoundInput(std::unique_ptr<SoundFile> sound, const std::string& fileName) {
    RefuseAbsurdChannels(sound->Format().channels, fileName);
    return std::make_unique<SoundFileInput>(std::move(sound));
}

// What the one-track readers make of a file: an input, or nothing.
struct SingleTrack {
    std::unique_ptr<AudioInput> input;
    // A WAV file whose encoding neither reader decodes (AC3 in WAV, ...):
    // what it is, for the error when libavformat cannot read it either.
    std::string unsupportedWave;
};

// The one-track readers: our WAV reader, then libsndfile.
SingleTrack OpenSingleTrack(const std::string& fileName, const std::vector<std::uint8_t>& start) {
    if (IsRifx(start)) {
        if (std::unique_ptr<SoundFile> sound = SoundFile::Open(BinaryFile::OpenForReading(fileName))) {
            return {SoundInput(std::move(sound), fileName), {}};
        }
    }
    if (std::optional<WaveInput> wave = OpenWaveFile(fileName)) {
        RefuseAbsurdChannels(wave->header.channels, fileName);
        if (DecodesItself(*wave)) return {std::make_unique<WaveFamilyInput>(std::move(*wave)), {}};
        // A-law, ADPCM and the like: libsndfile decodes them.
        const std::string description = DescribeWave(*wave);
        BinaryFile file = std::move(wave->file);
        file.SeekTo(0);
        std::unique_ptr<SoundFile> sound = SoundFile::Open(std::move(file));
        if (!sound) return {nullptr, description};
        return {SoundInput(std::move(sound), fileName), {}};
    }
    // OpenWaveFile has read the first 44 bytes: a shorter file failed there.
    std::unique_ptr<SoundFile> sound = SoundFile::Open(BinaryFile::OpenForReading(fileName));
    if (!sound || IsSeveralChannel8svx(start, *sound)) return {};
    return {SoundInput(std::move(sound), fileName), {}};
}

// Films and coded audio. A WAV file that only libavformat may read is
// refused with what it is when libavformat cannot.
std::unique_ptr<MediaFile> OpenMediaFile(const std::string& fileName, int track, const std::string& unsupportedWave) {
    if (unsupportedWave.empty()) return MediaFile::Open(BinaryFile::OpenForReading(fileName), track);
    try {
        if (std::unique_ptr<MediaFile> media = MediaFile::Open(BinaryFile::OpenForReading(fileName), track)) {
            return media;
        }
    } catch (const SondrelError&) {}
    throw SondrelError(unsupportedWave, fileName);
}

SondrelError NotAudio(const std::string& fileName) {
    return SondrelError(ErrorKind::NotAudio, messages::NotAudio(fileName, kReadableFormats), fileName);
}

// The bytes that tell the one-track formats apart.
constexpr std::size_t kSignatureBytes = 12;

}  // namespace

std::unique_ptr<AudioInput> OpenAudioInput(const std::string& fileName, const InputOptions& options) {
    const std::vector<std::uint8_t> start = FirstBytes(fileName, kSignatureBytes);
    SingleTrack single = OpenSingleTrack(fileName, start);
    if (single.input) {
        if (options.track < 0 || options.track > 1) {
            throw SondrelError(NoSuchAudioTrack(options.track, 1), fileName);
        }
        return DelayInput(std::move(single.input), options.delayMs);
    }
    std::unique_ptr<MediaFile> media = OpenMediaFile(fileName, options.track, single.unsupportedWave);
    if (!media) throw NotAudio(fileName);
    RefuseAbsurdChannels(media->Format().channels, fileName);
    return MakeMediaInput(std::move(media), options);
}

std::vector<AudioTrack> ListAudioTracks(const std::string& fileName) {
    const std::vector<std::uint8_t> start = FirstBytes(fileName, kSignatureBytes);
    const SingleTrack single = OpenSingleTrack(fileName, start);
    if (single.input) {
        const AudioFormat& format = single.input->Format();
        AudioTrack track;
        track.number = 1;
        track.codec = format.container;
        track.channels = format.channels;
        track.sampleRate = format.sampleRate;
        // libsndfile tells float samples and lossy codes apart only in WAV.
        if (!format.floatingPoint || format.container == "WAV") track.bits = format.bits;
        track.isDefault = true;
        if (format.frames > 0 && format.sampleRate > 0) {
            track.durationSeconds = static_cast<double>(format.frames) / format.sampleRate;
        }
        track.startMs = 0.0;
        return std::vector<AudioTrack>{track};
    }
    if (!single.unsupportedWave.empty()) {
        return std::vector<AudioTrack>{OpenMediaFile(fileName, 0, single.unsupportedWave)->Track()};
    }
    std::optional<std::vector<AudioTrack>> tracks = MediaFile::ListTracks(BinaryFile::OpenForReading(fileName));
    if (!tracks) throw NotAudio(fileName);
    return std::move(*tracks);
}

std::optional<AudioTrack> ChosenTrack(const std::vector<AudioTrack>& tracks, int trackNumber) {
    if (trackNumber > 0) {
        if (static_cast<std::size_t>(trackNumber) > tracks.size()) return std::nullopt;
        return tracks[static_cast<std::size_t>(trackNumber - 1)];
    }
    if (trackNumber < 0 || tracks.empty()) return std::nullopt;
    const auto isDefault = std::find_if(tracks.begin(), tracks.end(), [](const AudioTrack& t) { return t.isDefault; });
    return isDefault != tracks.end() ? *isDefault : tracks.front();
}

std::optional<std::int32_t> ProbeSampleRate(const std::string& fileName) {
    BinaryFile file = BinaryFile::OpenForReading(fileName);
    std::uint8_t start[kWaveHeaderBytes];
    file.ReadExactly(start, sizeof start);
    // A classic WAV file: the rate as bytes 24 to 27 state it.
    if (HasWaveSignature(start) && std::memcmp(start, "RIFX", 4) != 0) {
        return static_cast<std::int32_t>(start[24] | start[25] << 8 | start[26] << 16 |
                                         static_cast<std::uint32_t>(start[27]) << 24);
    }
    file.Close();
    // Anything else: the rate of the samples that reading it would give.
    try {
        return OpenAudioInput(fileName)->Format().sampleRate;
    } catch (const SondrelError& error) {
        if (error.Kind() == ErrorKind::NotAudio) return std::nullopt;
        throw;
    }
}
