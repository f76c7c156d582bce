/*
 * Decodes MPEG audio with libmpg123 and raw AC3 with libavcodec into one float vector per channel,
 * and reads AC3 dialnorm fields straight from the bit stream. Each decoder fills sampleRate,
 * channels and empty channel vectors when it first learns the format, and only then appends
 * samples. While decoding, it gathers per-frame stream facts into sets. The measuring functions
 * work on those channel vectors. ToneAmplitude and RmsLevel look only at the range MiddleHalf
 * picks. MeasureDecoded re-interleaves the channels to feed libebur128.
 */
#include "decoded_audio.h"

#include <cmath>
#include <complex>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>

#include <ebur128.h>
#include <mpg123.h>
}

#include "temp_folder.h"

namespace {

// The middle half: away from the encoders' start-up and the padded end.
std::pair<std::size_t, std::size_t> MiddleHalf(const std::vector<float>& channel) {
    // For 10 samples this gives [2, 7); for an empty channel it gives [0, 0).
    return {channel.size() / 4, channel.size() * 3 / 4};
}

}  // namespace

DecodedAudio DecodeMpegAudio(const std::filesystem::path& fileName) {
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    if (!handle) throw std::runtime_error("mpg123_new failed");
    mpg123_handle* decoder = handle.get();
    // Clearing every format and then allowing only 32-bit float, mono or stereo, at each supported
    // rate forces float output, which the reinterpret_cast below relies on.
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none(decoder);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_open(decoder, fileName.c_str()) != MPG123_OK) throw std::runtime_error("mpg123 cannot open the file");

    DecodedAudio audio;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* decoded = nullptr;
        std::size_t bytes = 0;
        const int status = mpg123_decode_frame(decoder, &frameNumber, &decoded, &bytes);
        if (status == MPG123_DONE) break;
        // The format arrives before the first decoded data; assign resets the channel vectors, so
        // samples from before a format change are dropped.
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(decoder, &rate, &channels, &encoding);
            audio.sampleRate = static_cast<int>(rate);
            audio.channels = channels;
            audio.samples.assign(static_cast<std::size_t>(channels), {});
            continue;
        }
        if (status != MPG123_OK) throw std::runtime_error(std::string("mpg123 failed: ") + mpg123_strerror(decoder));
        if (audio.channels == 0) throw std::runtime_error("mpg123 decoded before it knew the format");

        // The facts of each frame go into sets, so a stream whose frames all agree leaves a set of
        // one element.
        mpg123_frameinfo2 info{};
        mpg123_info(decoder, &info);
        audio.mpegVersions.insert(info.version);
        audio.layers.insert(info.layer);
        audio.modes.insert(info.mode);
        audio.bitratesKbps.insert(info.bitrate);
        audio.crcProtected.insert((info.flags & MPG123_CRC) != 0);

        // The data is interleaved: for stereo, 2304 floats from one frame become 1152 samples per
        // channel, even indices left and odd indices right.
        const auto* values = reinterpret_cast<const float*>(decoded);
        const std::size_t count = bytes / sizeof(float);
        for (std::size_t i = 0; i < count; ++i) {
            audio.samples[i % static_cast<std::size_t>(audio.channels)].push_back(values[i]);
        }
    }
    mpg123_close(decoder);
    return audio;
}

DecodedAudio DecodeAc3(const std::filesystem::path& fileName) {
    const std::string encoded = ReadFile(fileName);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
    if (!codec) throw std::runtime_error("no AC3 decoder");
    std::unique_ptr<AVCodecParserContext, decltype(&av_parser_close)> parser(av_parser_init(AV_CODEC_ID_AC3),
                                                                             av_parser_close);
    AVCodecContext* rawContext = avcodec_alloc_context3(codec);
    // The free functions take the address of the pointer, so these unique_ptrs own the address of
    // each local raw pointer and pass it on at scope exit.
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> context(&rawContext, avcodec_free_context);
    AVFrame* rawFrame = av_frame_alloc();
    std::unique_ptr<AVFrame*, void (*)(AVFrame**)> frame(&rawFrame, av_frame_free);
    AVPacket* rawPacket = av_packet_alloc();
    std::unique_ptr<AVPacket*, void (*)(AVPacket**)> packet(&rawPacket, av_packet_free);
    // One check covers every allocation and the codec opening; on the throw, the unique_ptrs
    // release what was allocated.
    if (!parser || !rawContext || !rawFrame || !rawPacket || avcodec_open2(rawContext, codec, nullptr) < 0) {
        throw std::runtime_error("cannot set up the AC3 decoder");
    }

    DecodedAudio audio;
    // Takes every frame the decoder has ready, stopping when avcodec_receive_frame returns nonzero
    // because it needs input or has finished. The format comes from the first frame only, while
    // bit_rate is read after every frame, so the set gathers every bitrate seen.
    auto receiveFrames = [&] {
        while (avcodec_receive_frame(rawContext, rawFrame) == 0) {
            if (audio.channels == 0) {
                audio.sampleRate = rawFrame->sample_rate;
                audio.channels = rawFrame->ch_layout.nb_channels;
                if (rawFrame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
                    audio.channelMask = rawFrame->ch_layout.u.mask;
                audio.samples.assign(static_cast<std::size_t>(audio.channels), {});
            }
            audio.bitratesKbps.insert(static_cast<int>(rawContext->bit_rate / 1000));
            // FLTP is planar, so extended_data holds one plane per channel, each nb_samples floats
            // long.
            if (rawFrame->format != AV_SAMPLE_FMT_FLTP) throw std::runtime_error("unexpected AC3 sample format");
            for (int channel = 0; channel < audio.channels; ++channel) {
                const auto* samples = reinterpret_cast<const float*>(rawFrame->extended_data[channel]);
                audio.samples[static_cast<std::size_t>(channel)].insert(
                    audio.samples[static_cast<std::size_t>(channel)].end(), samples, samples + rawFrame->nb_samples);
            }
        }
    };

    // The parser wants AV_INPUT_BUFFER_PADDING_SIZE zero bytes after the data.
    std::vector<std::uint8_t> data(encoded.begin(), encoded.end());
    // dataSize is kept apart from the padded size, so the zero padding is never handed to the
    // parser as input.
    const std::size_t dataSize = data.size();
    data.resize(dataSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::size_t position = 0;
    bool flushed = false;
    while (!flushed) {
        const int remaining = static_cast<int>(dataSize - position);
        flushed = remaining == 0;  // a last call with no data drains the parser
        // The parser may take input without giving a packet, buffering it until a whole frame is
        // found; used is the amount it took, and a packet is ready only when rawPacket->size is
        // positive.
        const int used = av_parser_parse2(parser.get(), rawContext, &rawPacket->data, &rawPacket->size,
                                          data.data() + position, remaining, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) throw std::runtime_error("AC3 parser failed");
        position += static_cast<std::size_t>(used);
        if (rawPacket->size > 0) {
            if (avcodec_send_packet(rawContext, rawPacket) < 0) throw std::runtime_error("AC3 decoder failed");
            receiveFrames();
        }
    }
    // A null packet starts draining, so this last receiveFrames collects frames still held in the
    // decoder.
    avcodec_send_packet(rawContext, nullptr);
    receiveFrames();
    return audio;
}

namespace {

// Reads a bit stream most significant bit first, as AC3 is written.
class BitReader {
public:
    // Keeps a reference, so the string must outlive the reader; bit_ is an absolute bit index into
    // it.
    BitReader(const std::string& bytes, std::size_t start) : bytes_(bytes), bit_(start * 8) {}
    unsigned Take(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            // at() throws std::out_of_range when a read runs past the end.
            const auto byte = static_cast<unsigned char>(bytes_.at(bit_ / 8));
            // For the byte 0x0B, eight successive bits come out as 0,0,0,0,1,0,1,1.
            value = (value << 1) | ((byte >> (7 - bit_ % 8)) & 1u);
        }
        return value;
    }

private:
    const std::string& bytes_;
    std::size_t bit_;
};

}  // namespace

std::vector<int> Ac3Dialnorms(const std::filesystem::path& fileName) {
    static constexpr int kBitrates[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                        192, 224, 256, 320, 384, 448, 512, 576, 640};
    static constexpr int kRates[] = {48000, 44100, 32000};
    const std::string bytes = ReadFile(fileName);
    std::vector<int> dialnorms;
    std::size_t frameStart = 0;
    // Eight bytes cover the header read: at most 61 bits (16+16+2+6+5+3+3+2+2+1+5).
    while (frameStart + 8 <= bytes.size()) {
        BitReader bits(bytes, frameStart);
        // syncinfo: syncword, crc1, fscod, frmsizecod
        if (bits.Take(16) != 0x0B77) throw std::runtime_error("no AC3 sync word where a frame should begin");
        bits.Take(16);
        const unsigned fscod = bits.Take(2);
        const unsigned frmsizecod = bits.Take(6);
        // frmsizecod / 2 indexes the 19 bitrates, so codes 0 to 37 pass; fscod 3 has no rate in
        // kRates.
        if (fscod > 2 || frmsizecod / 2 >= std::size(kBitrates)) throw std::runtime_error("bad AC3 syncinfo");
        // A frame is 1536 samples long; at 44.1 kHz the odd codes add a word.
        const std::int64_t bitsPerFrame = std::int64_t{kBitrates[frmsizecod / 2]} * 1000 * 1536;
        // At 48 kHz and code 20 (192 kbps): 192000·1536/48000 = 6144 bits, or 384 words. At 44.1
        // kHz the division truncates: 6687 bits become 417 words, and code 21 makes it 418.
        const std::int64_t words = bitsPerFrame / kRates[fscod] / 16 + (fscod == 1 ? (frmsizecod & 1) : 0);
        // bsi: bsid, bsmod, acmod, then the mix levels that the acmod has.
        bits.Take(5);
        bits.Take(3);
        const unsigned acmod = bits.Take(3);
        // acmod 3, 5 and 7 have three front channels; 4 to 7 have surround. So acmod 7 reads
        // cmixlev and surmixlev, while acmod 2 reads only dsurmod.
        if ((acmod & 1) != 0 && acmod != 1) bits.Take(2);  // cmixlev: three front channels
        if ((acmod & 4) != 0) bits.Take(2);                // surmixlev: surround channels
        if (acmod == 2) bits.Take(2);                      // dsurmod: plain stereo
        bits.Take(1);                                      // lfeon
        dialnorms.push_back(static_cast<int>(bits.Take(5)));
        // The next frame begins right after this one and must start with the sync word, or the
        // loop throws.
        frameStart += static_cast<std::size_t>(words * 2);
    }
    return dialnorms;
}

double ToneAmplitude(const std::vector<float>& channel, int sampleRate, double hz) {
    const auto [begin, end] = MiddleHalf(channel);
    // The tone's phase advance per sample, in radians.
    const double step = 2.0 * std::numbers::pi * hz / sampleRate;
    std::complex<double> sum;
    double windowSum = 0.0;
    const double length = static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double position = static_cast<double>(i - begin);
        // Hann window over the range, zero at its first sample, so the cut edges add little
        // leakage.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * position / length);
        // The phase uses the absolute index i, which only rotates sum by a constant and leaves its
        // magnitude unchanged.
        sum += window * static_cast<double>(channel[i]) * std::polar(1.0, -step * static_cast<double>(i));
        windowSum += window;
    }
    // The windowed sum of a sine of amplitude A is about A/2 times windowSum, hence the factor 2:
    // a sine of 0.5 gives |sum| ≈ 0.25·windowSum and returns 0.5.
    return 2.0 * std::abs(sum) / windowSum;
}

double RmsLevel(const std::vector<float>& channel) {
    const auto [begin, end] = MiddleHalf(channel);
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(channel[i]) * channel[i];
    // A constant 0.5 gives 0.5; an empty range gives 0.
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

ReferenceLoudness MeasureDecoded(const DecodedAudio& audio) {
    if (audio.channels < 1 || audio.channels > 2) throw std::runtime_error("mono or stereo only");
    // The lambda is needed because ebur128_destroy takes a pointer to the pointer.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(static_cast<unsigned>(audio.channels), static_cast<unsigned long>(audio.sampleRate),
                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    if (!state) throw std::runtime_error("ebur128_init failed");
    const auto channels = static_cast<std::size_t>(audio.channels);
    // Frames() is the first channel's length, so the buffer is sized from channel 0.
    std::vector<float> interleaved(static_cast<std::size_t>(audio.Frames()) * channels);
    for (std::size_t channel = 0; channel < channels; ++channel) {
        for (std::size_t i = 0; i < audio.samples[channel].size(); ++i) {
            interleaved[i * channels + channel] = audio.samples[channel][i];
        }
    }
    // All frames go in one call, so the integrated value covers the whole decoded signal.
    ebur128_add_frames_float(state.get(), interleaved.data(), static_cast<std::size_t>(audio.Frames()));
    ReferenceLoudness result;
    ebur128_loudness_global(state.get(), &result.integrated);
    double highest = 0.0;
    for (unsigned channel = 0; channel < channels; ++channel) {
        double peak = 0.0;
        ebur128_true_peak(state.get(), channel, &peak);
        highest = std::max(highest, peak);
    }
    // The highest linear true peak over the channels, turned into dB: 1.0 gives 0 dBTP and 0.5
    // about −6.02 dBTP.
    result.truePeak = 20.0 * std::log10(highest);
    return result;
}
