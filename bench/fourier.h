// Spectral analysis for the benchmark's quality figures: a 7-term
// Blackman-Harris window (side lobes below -180 dB, so a tone's leakage never
// hides a product 120 dB under it), a radix-2 FFT in double precision, and
// the windowed spectrum evaluated at any frequency to find a peak's true level
// between the bins.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace bench {

using Complex = std::complex<double>;

inline std::vector<double> BlackmanHarris7(std::size_t length) {
    static constexpr double kTerms[] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                        0.01081174209837, 0.00077658482522, 0.00001388721735};
    std::vector<double> window(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length);
        double value = 0.0;
        for (std::size_t term = 0; term < std::size(kTerms); ++term) {
            value += (term % 2 == 0 ? 1.0 : -1.0) * kTerms[term] * std::cos(static_cast<double>(term) * angle);
        }
        window[n] = value;
    }
    return window;
}

// Half the width of the window's main lobe, in bins: a tone's own energy
// lies within this distance of its frequency.
constexpr double kMainLobeBins = 7.0;

// In-place FFT; the length must be a power of two.
inline void Fft(std::vector<Complex>& data) {
    const std::size_t length = data.size();
    if (length == 0 || (length & (length - 1)) != 0) throw std::runtime_error("FFT length not a power of two");
    for (std::size_t i = 1, j = 0; i < length; ++i) {
        std::size_t bit = length >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Twiddles computed each from its own angle, so no error accumulates.
    std::vector<Complex> twiddles(length / 2);
    for (std::size_t k = 0; k < length / 2; ++k) {
        twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length));
    }
    for (std::size_t span = 2; span <= length; span <<= 1) {
        const std::size_t stride = length / span;
        for (std::size_t start = 0; start < length; start += span) {
            for (std::size_t k = 0; k < span / 2; ++k) {
                const Complex odd = data[start + k + span / 2] * twiddles[k * stride];
                data[start + k + span / 2] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

// A windowed stretch of one channel and its spectrum.
class Spectrum {
public:
    explicit Spectrum(std::vector<double> samples) : windowed_(std::move(samples)) {
        const std::vector<double> window = BlackmanHarris7(windowed_.size());
        windowSum_ = 0.0;
        for (std::size_t n = 0; n < windowed_.size(); ++n) {
            windowed_[n] *= window[n];
            windowSum_ += window[n];
        }
        bins_.assign(windowed_.begin(), windowed_.end());
        Fft(bins_);
        bins_.resize(windowed_.size() / 2 + 1);
    }

    std::size_t Length() const { return windowed_.size(); }
    std::size_t BinCount() const { return bins_.size(); }

    // The amplitude of a sine at bin `k` that would give this bin's value
    // when centred on it (an estimate up to the window's scalloping).
    double BinAmplitude(std::size_t k) const { return 2.0 * std::abs(bins_[k]) / windowSum_; }

    // The amplitude of a sine at `bin` (fractional), from the windowed
    // spectrum evaluated there.
    double AmplitudeAt(double bin) const {
        const Complex turn = std::polar(1.0, -2.0 * std::numbers::pi * bin / static_cast<double>(windowed_.size()));
        Complex rotation = 1.0;
        Complex sum = 0.0;
        for (std::size_t n = 0; n < windowed_.size(); ++n) {
            sum += windowed_[n] * rotation;
            rotation *= turn;
            // Renormalised now and then, so the rotation stays on the unit circle.
            if ((n & 4095) == 4095) rotation /= std::abs(rotation);
        }
        return 2.0 * std::abs(sum) / windowSum_;
    }

    // The bin (fractional) and amplitude of the peak within half a bin of
    // bin `k`, by golden-section search.
    std::pair<double, double> PeakNear(std::size_t k) const {
        double low = static_cast<double>(k) - 0.6;
        double high = static_cast<double>(k) + 0.6;
        if (low < 0.0) low = 0.0;
        const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
        double a = high - ratio * (high - low);
        double b = low + ratio * (high - low);
        double valueA = AmplitudeAt(a);
        double valueB = AmplitudeAt(b);
        for (int step = 0; step < 28; ++step) {
            if (valueA > valueB) {
                high = b;
                b = a;
                valueB = valueA;
                a = high - ratio * (high - low);
                valueA = AmplitudeAt(a);
            } else {
                low = a;
                a = b;
                valueA = valueB;
                b = low + ratio * (high - low);
                valueB = AmplitudeAt(b);
            }
        }
        return valueA > valueB ? std::pair{a, valueA} : std::pair{b, valueB};
    }

private:
    std::vector<double> windowed_;
    std::vector<Complex> bins_;
    double windowSum_ = 0.0;
};

}  // namespace bench
