#include "io/timed_input.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Timestamps within this of where the samples have got to are taken as
// exact: containers round them (Matroska to the millisecond).
constexpr double kJitterSeconds = 0.005;
// A jump of the timestamps further than this is no gap but a clock that
// starts again (a broadcast's, or a damaged file's): the samples go on.
constexpr double kLongestGapSeconds = 60.0;

// Frames of a shift in ms at `sampleRate`, to the nearest.
std::int64_t FramesOf(double ms, std::int32_t sampleRate) {
    return std::llround(ms / 1000.0 * sampleRate);
}

// A 16-bit sample from one of 16-bit content: a whole number already, but
// for frames converted from another layout.
std::int16_t Sixteen(double sample) {
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(sample), -32768.0, 32767.0));
}

// A whole-block read for the 16-bit path from the floating-point one.
std::size_t StereoFromSamples(AudioInput& input, std::vector<double>& scratch, StereoFrame* frames) {
    const int channels = input.Format().channels;
    scratch.resize(kBlockFrames * static_cast<std::size_t>(channels));
    std::size_t n = 0;
    while (n < kBlockFrames && !input.Finished()) {
        const std::size_t got = input.ReadSamples(scratch.data(), kBlockFrames - n);
        if (got == 0) break;
        for (std::size_t frame = 0; frame < got; ++frame) {
            const double* samples = scratch.data() + frame * static_cast<std::size_t>(channels);
            frames[n + frame] = {Sixteen(samples[0]), Sixteen(samples[channels - 1])};
        }
        n += got;
    }
    return n;
}

class MediaInput final : public AudioInput {
public:
    MediaInput(std::unique_ptr<MediaFile> media, const InputOptions& options)
        : media_(std::move(media)), delaySeconds_(options.delayMs / 1000.0), keepSync_(options.keepSync) {
        format_ = media_->Format();
        const AudioTrack& track = media_->Track();
        double seconds = track.durationSeconds.value_or(0.0) + delaySeconds_;
        if (keepSync_ && track.startMs) seconds += *track.startMs / 1000.0;
        format_.frames = seconds > 0.0 ? static_cast<std::uint64_t>(seconds * format_.sampleRate + 0.5) : 0;
        format_.framesExact = false;
    }

    std::size_t ReadStereoBlock(StereoFrame* frames) override { return StereoFromSamples(*this, scratch_, frames); }

    std::size_t ReadSamples(double* samples, std::size_t maxFrames) override {
        const auto channels = static_cast<std::size_t>(format_.channels);
        std::size_t n = 0;
        while (n < maxFrames) {
            std::size_t got = 0;
            if (silenceLeft_ > 0) {
                got = static_cast<std::size_t>(std::min<std::uint64_t>(silenceLeft_, maxFrames - n));
                std::fill_n(samples + n * channels, got * channels, 0.0);
                silenceLeft_ -= got;
            } else if (pieceLeft_ > 0) {
                got = media_->ReadPiece(samples + n * channels, std::min(pieceLeft_, maxFrames - n));
                pieceLeft_ -= got;
            } else if (ended_ || !PlaceNextPiece()) {
                break;
            }
            n += got;
            position_ += got;
        }
        return n;
    }

    bool Finished() const override { return ended_ && silenceLeft_ == 0 && pieceLeft_ == 0; }
    int Progress() const override { return Finished() ? 100 : media_->Progress(); }

    InputReport Report() const override {
        InputReport report = report_;
        report.convertedFrames = media_->ConvertedPieces();
        return report;
    }

private:
    double SecondsAt(std::uint64_t frame) const { return static_cast<double>(frame) / format_.sampleRate; }

    // Takes the next piece of the track and decides where it goes: after
    // silence, or with its first frames cut. False at the end.
    //
    // The pieces of a stream follow each other without a gap, so each is
    // placed where the one before ended; its own timestamp, which the
    // container may have rounded, moves it only when it is off by more than
    // that rounding (a gap, or an overlap). The first piece's timestamp
    // places the stream.
    bool PlaceNextPiece() {
        MediaPiece piece;
        if (!media_->NextPiece(piece)) {
            ended_ = true;
            if (media_->BrokeOff()) report_.brokeOffAt = SecondsAt(position_);
            return false;
        }
        const double rate = format_.sampleRate;
        std::optional<double> start = keepSync_ ? piece.start : std::nullopt;
        // The first piece sits at time 0 when its time is not known or not
        // wanted; the delay moves it.
        if (!streamPlaced_ && !start) start = 0.0;
        std::int64_t placeAt = nextFrame_;
        bool overlap = false;
        if (start) {
            const double target = (*start + delaySeconds_) * rate + anchor_;
            const double expected =
                streamPlaced_ ? static_cast<double>(nextFrame_) : std::llround(delaySeconds_ * rate);
            const double off = target - expected;
            if (!std::isfinite(target) || std::fabs(off) > kLongestGapSeconds * rate) {
                // No gap but a jump: the timeline starts again here.
                ++report_.timestampJumps;
                if (std::isfinite(target)) anchor_ -= off;
                placeAt = static_cast<std::int64_t>(expected);
            } else if (!streamPlaced_) {
                placeAt = std::llround(target);
            } else if (off > kJitterSeconds * rate) {
                placeAt = std::llround(target);
                ++report_.gapsFilled;
                report_.gapFrames += static_cast<std::uint64_t>(placeAt - nextFrame_);
            } else if (off < -kJitterSeconds * rate) {
                placeAt = std::llround(target);
                overlap = true;
                // One overlap may take several pieces.
                if (!overlapping_) ++report_.overlapsCut;
            }
        }
        if (!streamPlaced_) report_.startShiftFrames = placeAt;
        streamPlaced_ = true;
        nextFrame_ = placeAt + static_cast<std::int64_t>(piece.frames);

        // Where the piece lands against what has been handed out: silence
        // before it, or its first frames cut.
        const auto from = static_cast<std::int64_t>(position_ + silenceLeft_);
        std::size_t cut = 0;
        std::uint64_t removed = 0;
        if (placeAt >= from) {
            silenceLeft_ += static_cast<std::uint64_t>(placeAt - from);
        } else {
            // Silence not yet handed out is taken back first.
            const auto behind = static_cast<std::uint64_t>(from - placeAt);
            const std::uint64_t taken = std::min(behind, silenceLeft_);
            silenceLeft_ -= taken;
            cut = static_cast<std::size_t>(std::min<std::uint64_t>(behind - taken, piece.frames));
            removed = taken + cut;
        }
        overlapping_ = (overlap || overlapping_) && removed > 0;
        if (overlapping_) report_.overlapFrames += removed;
        if (piece.damaged) {
            ++report_.damagedFrames;
            if (report_.damagedTimes.size() < InputReport::kMostTimesKept) {
                report_.damagedTimes.push_back(SecondsAt(position_ + silenceLeft_));
            }
        }
        media_->SkipPiece(cut);
        pieceLeft_ = piece.frames - cut;
        return true;
    }

    std::unique_ptr<MediaFile> media_;
    double delaySeconds_;
    bool keepSync_;
    std::uint64_t position_ = 0;     // frames handed out, silence included
    std::uint64_t silenceLeft_ = 0;  // silence to hand out before the piece
    std::size_t pieceLeft_ = 0;      // of the current piece, to hand out
    std::int64_t nextFrame_ = 0;     // where the next piece follows on, in frames of the output
    double anchor_ = 0.0;            // frames added to every target since the timestamps jumped
    bool streamPlaced_ = false;      // the first piece has been placed
    bool overlapping_ = false;       // the piece before was cut for an overlap
    bool ended_ = false;
    InputReport report_;
    std::vector<double> scratch_;
};

// Silence before an input, or its first frames cut.
class DelayedInput final : public AudioInput {
public:
    DelayedInput(std::unique_ptr<AudioInput> input, std::int64_t shiftFrames) : input_(std::move(input)) {
        format_ = input_->Format();
        if (shiftFrames >= 0) {
            silenceLeft_ = static_cast<std::uint64_t>(shiftFrames);
            format_.frames += silenceLeft_;
        } else {
            cutLeft_ = static_cast<std::uint64_t>(-shiftFrames);
            format_.frames -= std::min(format_.frames, cutLeft_);
        }
        report_.startShiftFrames = shiftFrames;
    }

    std::size_t ReadStereoBlock(StereoFrame* frames) override {
        if (silenceLeft_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(silenceLeft_, kBlockFrames));
            std::fill_n(frames, n, StereoFrame{0, 0});
            silenceLeft_ -= n;
            return n;
        }
        for (;;) {
            std::size_t n = input_->ReadStereoBlock(frames);
            const auto cut = static_cast<std::size_t>(std::min<std::uint64_t>(cutLeft_, n));
            cutLeft_ -= cut;
            n -= cut;
            std::copy(frames + cut, frames + cut + n, frames);
            if (n > 0 || input_->Finished()) return n;
        }
    }

    std::size_t ReadSamples(double* samples, std::size_t maxFrames) override {
        const auto channels = static_cast<std::size_t>(format_.channels);
        if (silenceLeft_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(silenceLeft_, maxFrames));
            std::fill_n(samples, n * channels, 0.0);
            silenceLeft_ -= n;
            return n;
        }
        for (;;) {
            std::size_t n = input_->ReadSamples(samples, maxFrames);
            const auto cut = static_cast<std::size_t>(std::min<std::uint64_t>(cutLeft_, n));
            cutLeft_ -= cut;
            n -= cut;
            std::copy(samples + cut * channels, samples + (cut + n) * channels, samples);
            if (n > 0 || input_->Finished()) return n;
        }
    }

    bool Finished() const override { return silenceLeft_ == 0 && input_->Finished(); }
    int Progress() const override { return input_->Progress(); }

    InputReport Report() const override {
        InputReport report = input_->Report();
        report.startShiftFrames = report_.startShiftFrames;
        return report;
    }

private:
    std::unique_ptr<AudioInput> input_;
    std::uint64_t silenceLeft_ = 0;
    std::uint64_t cutLeft_ = 0;
    InputReport report_;
};

}  // namespace

std::unique_ptr<AudioInput> MakeMediaInput(std::unique_ptr<MediaFile> media, const InputOptions& options) {
    return std::make_unique<MediaInput>(std::move(media), options);
}

std::unique_ptr<AudioInput> DelayInput(std::unique_ptr<AudioInput> input, double delayMs) {
    const std::int64_t frames = FramesOf(delayMs, input->Format().sampleRate);
    if (frames == 0) return input;
    return std::make_unique<DelayedInput>(std::move(input), frames);
}
