/*
 * Wraps libsndfile to read any file it recognises and to write FLAC. SoundFile::Open fills an
 * AudioFormat from the library's info: the resolution from the sample subtype, the container's
 * name, and the speakers from the file's own channel map or else from the container's default
 * order. Both read calls go through Counted, which keeps the count of frames read and throws when
 * the library reports an error or a stream of exact length ends early. FlacWriter writes into a
 * file that the caller keeps, turns doubles into the library's 32-bit integers, and must be
 * finished with Finish for errors from the final close to be reported.
 */
#include "io/sound_file.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/errors.h"

namespace {

// Left, right and centre count as their front speakers, and any code not listed gives kUnknown.
std::uint32_t SpeakerOf(int channelMap) {
    using namespace speaker;
    switch (channelMap) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return kFrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return kFrontRight;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return kFrontCentre;
    case SF_CHANNEL_MAP_REAR_CENTER: return kBackCentre;
    case SF_CHANNEL_MAP_REAR_LEFT: return kBackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT: return kBackRight;
    case SF_CHANNEL_MAP_LFE: return kLowFrequency;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return kFrontLeftOfCentre;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return kFrontRightOfCentre;
    case SF_CHANNEL_MAP_SIDE_LEFT: return kSideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT: return kSideRight;
    case SF_CHANNEL_MAP_TOP_CENTER: return kTopCentre;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return kTopFrontLeft;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return kTopFrontRight;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return kTopFrontCentre;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return kTopBackLeft;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return kTopBackRight;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return kTopBackCentre;
    default: return kUnknown;
    }
}

// FLAC's own order when nothing else is said (RFC 9639): L R C LFE, then the
// back pair before the side pair, 6.1 with a back centre.
std::vector<std::uint32_t> FlacSpeakers(int channels) {
    using namespace speaker;
    // Any other count falls back to DefaultSpeakers.
    switch (channels) {
    case 3: return {kFrontLeft, kFrontRight, kFrontCentre};
    case 4: return {kFrontLeft, kFrontRight, kBackLeft, kBackRight};
    case 5: return {kFrontLeft, kFrontRight, kFrontCentre, kBackLeft, kBackRight};
    case 7: return {kFrontLeft, kFrontRight, kFrontCentre, kLowFrequency, kBackCentre, kSideLeft, kSideRight};
    default: return DefaultSpeakers(channels);
    }
}

// AIFF's own order (AIFF-C): three channels L R C, four a quadrophonic
// set, six L, left centre, C, R, right centre, surround.
std::vector<std::uint32_t> AiffSpeakers(int channels) {
    using namespace speaker;
    switch (channels) {
    case 3: return {kFrontLeft, kFrontRight, kFrontCentre};
    case 4: return {kFrontLeft, kFrontRight, kBackLeft, kBackRight};
    case 6: return {kFrontLeft, kFrontLeftOfCentre, kFrontCentre, kFrontRight, kFrontRightOfCentre, kBackCentre};
    default: return DefaultSpeakers(channels);
    }
}

// Only ALAC sets compressed, and Open adds FLAC to the exact-length streams by its container type.
struct Resolution {
    int bits;
    bool floatingPoint;
    bool compressed;  // its length comes from a header that a cut stream no longer matches
};

// Only the subtype bits are looked at. The lossy codecs report 32-bit floating point.
Resolution ResolutionOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return {8, false, false};
    case SF_FORMAT_PCM_24: return {24, false, false};
    case SF_FORMAT_PCM_32: return {32, false, false};
    case SF_FORMAT_FLOAT: return {32, true, false};
    case SF_FORMAT_DOUBLE: return {64, true, false};
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return {32, true, false};
    case SF_FORMAT_ALAC_20: return {20, false, true};
    case SF_FORMAT_ALAC_24: return {24, false, true};
    case SF_FORMAT_ALAC_32: return {32, false, true};
    case SF_FORMAT_ALAC_16: return {16, false, true};
    default: return {16, false, false};  // 16-bit PCM, and codes that decode to at most 16 bits
    }
}

// Asks the library for the name of the major format and keeps its first word: a name "X (Y)" gives
// "X". If the query fails, the name is "audio".
std::string ContainerName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
        std::string name = info.name;
        const std::size_t blank = name.find(' ');
        return blank == std::string::npos ? name : name.substr(0, blank);
    }
    return "audio";
}

// Gives one decimal: 132300 frames at 44100 gives "3.0 s". A rate of 0 gives "0.0 s" instead of
// dividing by zero.
std::string Seconds(std::uint64_t frames, int sampleRate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0);
    return text;
}

}  // namespace

std::unique_ptr<SoundFile> SoundFile::Open(BinaryFile file) {
    SF_INFO info{};
    // SF_FALSE leaves the descriptor open when the handle closes, so the BinaryFile moved into the
    // object below stays its owner.
    SNDFILE* handle = sf_open_fd(file.Descriptor(), SFM_READ, &info, SF_FALSE);
    if (handle == nullptr) return nullptr;
    std::unique_ptr<SoundFile> sound(new SoundFile());
    sound->file_ = std::move(file);
    sound->handle_ = handle;
    AudioFormat& format = sound->format_;
    format.channels = info.channels;
    format.sampleRate = info.samplerate;
    const Resolution resolution = ResolutionOf(info.format);
    format.bits = resolution.bits;
    format.floatingPoint = resolution.floatingPoint;
    // A length of zero or less is stored as 0, an unknown length.
    format.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    format.container = ContainerName(info.format);
    const int type = info.format & SF_FORMAT_TYPEMASK;
    // Only FLAC, or ALAC, with a length greater than zero trusts its header's count, so a short
    // read throws in Counted.
    sound->exactLength_ = (type == SF_FORMAT_FLAC || resolution.compressed) && info.frames > 0;

    // The map has at least one slot, so a zero-channel report still passes a valid buffer. The
    // query succeeds only when the file states a map, and Ogg takes FLAC's order here.
    std::vector<int> map(static_cast<std::size_t>(std::max(info.channels, 1)));
    if (sf_command(handle, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE) {
        for (int position : map) format.speakers.push_back(SpeakerOf(position));
    } else if (type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG) {
        format.speakers = FlacSpeakers(info.channels);
    } else if (type == SF_FORMAT_AIFF) {
        format.speakers = AiffSpeakers(info.channels);
    } else {
        format.speakers = DefaultSpeakers(info.channels);
    }
    // Float data is given as it is stored; integers are scaled to +-1.0.
    sf_command(handle, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    return sound;
}

SoundFile::~SoundFile() {
    if (handle_ != nullptr) sf_close(handle_);
}

// A negative count is taken as 0. Fewer frames than asked means the end. For example, with a
// header of 441000 frames at 44100 Hz, an end at 220500 throws saying "5.0 s" of "10.0 s".
std::size_t SoundFile::Counted(std::int64_t got, std::size_t asked) {
    if (got < 0) got = 0;
    framesRead_ += static_cast<std::uint64_t>(got);
    const bool ended = static_cast<std::size_t>(got) < asked;
    if (ended && (sf_error(handle_) != SF_ERR_NO_ERROR || (exactLength_ && framesRead_ < format_.frames))) {
        throw SondrelError(messages::StreamBreaksOff(format_.container, Seconds(framesRead_, format_.sampleRate),
                                                     Seconds(format_.frames, format_.sampleRate), framesRead_),
                           file_.Name());
    }
    return static_cast<std::size_t>(got);
}

std::size_t SoundFile::ReadShorts(std::int16_t* samples, std::size_t frames) {
    return Counted(sf_readf_short(handle_, samples, static_cast<sf_count_t>(frames)), frames);
}

std::size_t SoundFile::ReadDoubles(double* samples, std::size_t frames) {
    const std::size_t got = Counted(sf_readf_double(handle_, samples, static_cast<sf_count_t>(frames)), frames);
    const std::size_t count = got * static_cast<std::size_t>(format_.channels);
    // Normalised reads give integer data within +-1.0, so this scales it to 32768: a 16-bit sample
    // of 16384 reads as 0.5 and leaves as 16384.0.
    for (std::size_t i = 0; i < count; ++i) samples[i] *= 32768.0;
    return got;
}

FlacWriter::FlacWriter(BinaryFile& file, int channels, std::int32_t sampleRate, int bits)
    : file_(file), channels_(channels) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    // A depth of more than 16 bits gives 24, and anything else gives 16.
    info.format = SF_FORMAT_FLAC | (bits > 16 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    handle_ = sf_open_fd(file.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (handle_ == nullptr) throw SondrelError(messages::FlacRefused(sf_strerror(nullptr)), file.Name());
    // libsndfile takes FLAC's levels 0 to 8 as 0.0 to 1.0.
    double level = 5.0 / 8.0;
    sf_command(handle_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
}

// Closes a stream that Finish never completed.
FlacWriter::~FlacWriter() {
    if (handle_ != nullptr) sf_close(handle_);
}

void FlacWriter::Fail() const {
    throw SondrelError(messages::FlacRefused(sf_strerror(handle_)), file_.Name());
}

void FlacWriter::Write(const double* samples, std::size_t frames) {
    const std::size_t count = frames * static_cast<std::size_t>(channels_);
    samples_.resize(count);
    // libsndfile's integers have 32 bits; it keeps their top 16 or 24.
    for (std::size_t i = 0; i < count; ++i) samples_[i] = static_cast<int>(std::lround(samples[i] * 65536.0));
    // A short write throws with the handle's own error text.
    if (sf_writef_int(handle_, samples_.data(), static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames)) {
        Fail();
    }
}

void FlacWriter::Finish() {
    // The handle is cleared before the close, so the destructor cannot close it again even when
    // this throws. That is also why the error text is asked for without a handle.
    SNDFILE* handle = handle_;
    handle_ = nullptr;
    if (sf_close(handle) != 0) throw SondrelError(messages::FlacRefused(sf_strerror(nullptr)), file_.Name());
}
