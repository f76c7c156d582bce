/*
 * Helpers that judge audio by its spectrum. ReadSignal loads a file through libsndfile into one
 * sample vector per channel, scaled to 16-bit units; WriteFloatWave writes interleaved samples in
 * those units back as a float WAV; Sine builds tones on the same scale. WorstSpurDbc,
 * PeakFrequency and AmplitudeAt weight a stretch of samples with a seven-term Blackman-Harris
 * window. The first two go through a radix-2 FFT, so their length must be a power of two, while
 * AmplitudeAt evaluates one frequency directly. Each result is divided by the window sum, so a
 * sine reads back as its amplitude.
 */
#include "signal_analysis.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace analysis {

namespace {

using Complex = std::complex<double>;

// In place, radix 2; `values.size()` a power of two.
void Fft(std::vector<Complex>& values) {
    const std::size_t n = values.size();
    // Bit-reversal reordering: j holds i with its bits reversed, and adding one to j from the top
    // bit down keeps it in step. With n = 8, i = 1 pairs with j = 4 and i = 3 with j = 6; swapping
    // only when i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    // Butterfly stages of doubling length. The twiddle w steps by e^(-2πi/length), and the
    // negative angle makes this the forward transform.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const Complex unit(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            Complex w(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex even = values[i + k];
                const Complex odd = values[i + k + length / 2] * w;
                values[i + k] = even + odd;
                values[i + k + length / 2] = even - odd;
                w *= unit;
            }
        }
    }
}

// 7-term Blackman-Harris: side lobes below -180 dB.
double Window(std::size_t i, std::size_t n) {
    constexpr double a[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                            0.01081174209837, 0.00077658482522, 0.00001388721735};
    // Dividing by n rather than n - 1 makes the window periodic, which suits a transform of length
    // n.
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    double value = 0.0;
    for (int k = 0; k < 7; ++k) value += (k % 2 == 0 ? 1 : -1) * a[k] * std::cos(k * x);
    return value;
}

std::vector<double> Magnitudes(const std::vector<double>& samples, std::size_t start, std::size_t length) {
    std::vector<Complex> values(length);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double w = Window(i, length);
        windowSum += w;
        values[i] = samples[start + i] * w;
    }
    Fft(values);
    std::vector<double> magnitudes(length / 2);
    // The factor 2 folds in the mirrored negative-frequency half, and dividing by the window sum
    // undoes the window's gain. Only bins below half the length are kept.
    for (std::size_t i = 0; i < magnitudes.size(); ++i) magnitudes[i] = 2.0 * std::abs(values[i]) / windowSum;
    return magnitudes;
}

}  // namespace

Signal ReadSignal(const std::string& fileName) {
    Signal signal;
    SF_INFO info{};
    SNDFILE* file = sf_open(fileName.c_str(), SFM_READ, &info);
    // If the file cannot be opened, a default Signal is returned with no channels.
    if (file == nullptr) return signal;
    signal.sampleRate = info.samplerate;
    signal.channels = info.channels;
    std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    signal.channel.assign(static_cast<std::size_t>(info.channels),
                          std::vector<double>(static_cast<std::size_t>(info.frames)));
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(info.frames); ++frame) {
        for (std::size_t c = 0; c < signal.channel.size(); ++c) {
            // libsndfile returns doubles scaled to -1 to 1, so times 32768 gives 16-bit units.
            // Samples come interleaved at index frame * channels + c.
            signal.channel[c][frame] = interleaved[frame * signal.channel.size() + c] * 32768.0;
        }
    }
    return signal;
}

void WriteFloatWave(const std::string& fileName, int sampleRate, int channels, const std::vector<double>& samples) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(fileName.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return;
    std::vector<double> scaled(samples.size());
    // The inverse of ReadSignal's scaling. The frame count is the sample count divided by
    // channels, so samples must be interleaved.
    for (std::size_t i = 0; i < samples.size(); ++i) scaled[i] = samples[i] / 32768.0;
    sf_writef_double(file, scaled.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

std::vector<double> Sine(double frequency, int sampleRate, std::size_t frames, double amplitude, double phase) {
    std::vector<double> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // phase is in radians and is added to the tone's angle at every sample.
        samples[i] =
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate + phase);
    }
    return samples;
}

double WorstSpurDbc(const std::vector<double>& samples, std::size_t start, std::size_t length, int sampleRate,
                    double frequency) {
    const std::vector<double> magnitudes = Magnitudes(samples, start, length);
    const double binWidth = static_cast<double>(sampleRate) / static_cast<double>(length);
    // The nearest bin to the tone. For example, 1000 Hz at 48000 Hz over 8192 samples gives a bin
    // width of 5.859 Hz and bin 171.
    const auto toneBin = static_cast<std::ptrdiff_t>(std::lround(frequency / binWidth));
    // The window's main lobe spans 8 bins on each side.
    constexpr std::ptrdiff_t kLobe = 10;
    double tone = 0.0;
    double worst = 0.0;
    for (std::ptrdiff_t bin = 1; bin < static_cast<std::ptrdiff_t>(magnitudes.size()); ++bin) {
        const double magnitude = magnitudes[static_cast<std::size_t>(bin)];
        // Bins within ten of the tone bin count as the tone. Any other bin above ten counts as a
        // spur, and bin 0 is never looked at.
        if (std::abs(bin - toneBin) <= kLobe) {
            tone = std::max(tone, magnitude);
        } else if (bin > kLobe) {  // leave out the lowest bins, where a DC offset would sit
            worst = std::max(worst, magnitude);
        }
    }
    // The spur-to-tone ratio in dB, below zero when the tone is louder. The 1e-12 floor keeps the
    // logarithm finite when no spur has any energy.
    return 20.0 * std::log10(std::max(worst, 1e-12) / tone);
}

double PeakFrequency(const std::vector<double>& samples, std::size_t start, std::size_t length, int sampleRate) {
    const std::vector<double> magnitudes = Magnitudes(samples, start, length);
    std::size_t peak = 1;
    // The search runs from bin 1 to size - 2, so the peak always has a neighbour on each side for
    // the fit below.
    for (std::size_t bin = 1; bin + 1 < magnitudes.size(); ++bin) {
        if (magnitudes[bin] > magnitudes[peak]) peak = bin;
    }
    // A parabola through the logarithms of the peak and its neighbours.
    const double left = std::log(magnitudes[peak - 1]);
    const double centre = std::log(magnitudes[peak]);
    const double right = std::log(magnitudes[peak + 1]);
    // The vertex of that parabola, within half a bin of the peak when the peak is the local
    // maximum. It is added to the bin index before scaling to hertz.
    const double offset = 0.5 * (left - right) / (left - 2.0 * centre + right);
    return (static_cast<double>(peak) + offset) * sampleRate / static_cast<double>(length);
}

double AmplitudeAt(const std::vector<double>& samples, std::size_t start, std::size_t length, int sampleRate,
                   double frequency) {
    // The windowed transform at exactly that frequency: no loss between bins.
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    Complex sum(0.0, 0.0);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double w = Window(i, length);
        windowSum += w;
        // std::polar(1, -omega * i) is e^(-i omega i), so this sums the windowed transform at any
        // frequency, not just at a bin centre.
        sum += samples[start + i] * w * std::polar(1.0, -omega * static_cast<double>(i));
    }
    return 2.0 * std::abs(sum) / windowSum;
}

}  // namespace analysis
