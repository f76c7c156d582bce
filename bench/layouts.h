// The multichannel layouts bench/quality downmixes, and the ITU-R BS.775
// stereo downmix of them, worked out here on its own as the reference.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

enum class Speaker { FrontLeft, FrontRight, Centre, LowFrequency, SurroundLeft, SurroundRight };

struct Layout {
    std::string name;
    std::vector<int> channelMap;  // SF_CHANNEL_MAP_..., written as the WAV channel mask
    std::vector<Speaker> speakers;
};

inline const std::vector<Layout>& Layouts() {
    using enum Speaker;
    static const std::vector<Layout> layouts = {
        {"quad",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
         {FrontLeft, FrontRight, SurroundLeft, SurroundRight}},
        {"5.1",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
         {FrontLeft, FrontRight, Centre, LowFrequency, SurroundLeft, SurroundRight}},
        {"5.1side",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
         {FrontLeft, FrontRight, Centre, LowFrequency, SurroundLeft, SurroundRight}},
        {"7.1",
         {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
          SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
         {FrontLeft, FrontRight, Centre, LowFrequency, SurroundLeft, SurroundRight, SurroundLeft, SurroundRight}},
    };
    return layouts;
}

inline const Layout& FindLayout(const std::string& name) {
    for (const Layout& layout : Layouts()) {
        if (layout.name == name) return layout;
    }
    throw std::runtime_error("'" + name + "': no such layout (quad, 5.1, 5.1side, 7.1)");
}

// One output side of the downmix: (front + c * centre + s * each surround of
// that side) / (1 + the coefficients summed), the low-frequency channel left
// out. `frame` holds one sample per channel of the layout.
inline double DownmixSide(const Layout& layout, const double* frame, bool left, double centreDb, double surroundDb) {
    const double centre = std::pow(10.0, centreDb / 20.0);
    const double surround = std::pow(10.0, surroundDb / 20.0);
    double sum = 0.0;
    double divisor = 0.0;
    for (std::size_t channel = 0; channel < layout.speakers.size(); ++channel) {
        double weight = 0.0;
        switch (layout.speakers[channel]) {
        case Speaker::FrontLeft: weight = left ? 1.0 : 0.0; break;
        case Speaker::FrontRight: weight = left ? 0.0 : 1.0; break;
        case Speaker::Centre: weight = centre; break;
        case Speaker::LowFrequency: weight = 0.0; break;
        case Speaker::SurroundLeft: weight = left ? surround : 0.0; break;
        case Speaker::SurroundRight: weight = left ? 0.0 : surround; break;
        }
        sum += weight * frame[channel];
        divisor += weight;
    }
    return sum / divisor;
}

}  // namespace bench
