#include "transcoder_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <mpg123.h>
}

extern char** environ;

namespace {

void PutLittleEndian(std::ostream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The middle half: away from the encoders' start-up and the padded end.
std::pair<std::size_t, std::size_t> MiddleHalf(const std::vector<float>& channel) {
    return {channel.size() / 4, channel.size() * 3 / 4};
}

}  // namespace

std::vector<std::string> FileNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::int64_t WriteToneWav(const std::filesystem::path& fileName, const ToneSpec& tone) {
    const auto frames = static_cast<std::int64_t>(std::llround(tone.seconds * tone.sampleRate));
    const int bytesPerSample = tone.bitsPerSample / 8;
    const auto blockAlign = static_cast<std::uint32_t>(tone.channels * bytesPerSample);
    const auto dataBytes = static_cast<std::uint32_t>(frames * blockAlign);

    const bool extensible = tone.channelMask != 0;
    const std::uint32_t formatBytes = extensible ? 40 : 16;

    std::ofstream out(fileName, std::ios::binary);
    out.write("RIFF", 4);
    PutLittleEndian(out, 20 + formatBytes + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(out, formatBytes, 4);
    PutLittleEndian(out, extensible ? 0xFFFE : 1, 2);  // integer PCM
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.channels), 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.sampleRate), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.sampleRate) * blockAlign, 4);
    PutLittleEndian(out, blockAlign, 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(tone.bitsPerSample), 2);
    if (extensible) {
        PutLittleEndian(out, 22, 2);  // the extension's size
        PutLittleEndian(out, static_cast<std::uint32_t>(tone.bitsPerSample), 2);
        PutLittleEndian(out, tone.channelMask, 4);
        // KSDATAFORMAT_SUBTYPE_PCM
        const unsigned char pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        out.write(reinterpret_cast<const char*>(pcm), sizeof pcm);
    }
    out.write("data", 4);
    PutLittleEndian(out, dataBytes, 4);
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const double time = static_cast<double>(frame) / tone.sampleRate;
        for (int channel = 0; channel < tone.channels; ++channel) {
            const double hz = !tone.channelHz.empty() ? tone.channelHz[static_cast<std::size_t>(channel)]
                              : channel == 1         ? tone.rightHz
                                                     : tone.leftHz;
            const double value = tone.amplitude * std::sin(2.0 * std::numbers::pi * hz * time);
            if (bytesPerSample == 2) {
                PutLittleEndian(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))), 2);
            } else {
                PutLittleEndian(out, static_cast<std::uint32_t>(std::lround(128 + value * 127)), 1);
            }
        }
    }
    if (!out) throw std::runtime_error("cannot write " + fileName.string());
    return frames;
}

ProcessResult RunTranscoder(const std::vector<std::string>& arguments) {
    const TempFolder captures;
    const std::string outputCapture = captures / "stdout";
    const std::string errorCapture = captures / "stderr";

    const std::string program = SONDREL_PROGRAM_DIR "/besweet.exe";
    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentStrings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputCapture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorCapture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawnStatus = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnStatus != 0) throw std::runtime_error("cannot start " + program);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
    }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standardOutput = ReadFile(outputCapture);
    result.standardError = ReadFile(errorCapture);
    return result;
}

DecodedAudio DecodeMpegAudio(const std::filesystem::path& fileName) {
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    if (!handle) throw std::runtime_error("mpg123_new failed");
    mpg123_handle* decoder = handle.get();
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

        mpg123_frameinfo2 info{};
        mpg123_info(decoder, &info);
        audio.mpegVersions.insert(info.version);
        audio.layers.insert(info.layer);
        audio.modes.insert(info.mode);
        audio.bitratesKbps.insert(info.bitrate);
        audio.crcProtected.insert((info.flags & MPG123_CRC) != 0);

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
    std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> context(&rawContext, avcodec_free_context);
    AVFrame* rawFrame = av_frame_alloc();
    std::unique_ptr<AVFrame*, void (*)(AVFrame**)> frame(&rawFrame, av_frame_free);
    AVPacket* rawPacket = av_packet_alloc();
    std::unique_ptr<AVPacket*, void (*)(AVPacket**)> packet(&rawPacket, av_packet_free);
    if (!parser || !rawContext || !rawFrame || !rawPacket || avcodec_open2(rawContext, codec, nullptr) < 0) {
        throw std::runtime_error("cannot set up the AC3 decoder");
    }

    DecodedAudio audio;
    auto receiveFrames = [&] {
        while (avcodec_receive_frame(rawContext, rawFrame) == 0) {
            if (audio.channels == 0) {
                audio.sampleRate = rawFrame->sample_rate;
                audio.channels = rawFrame->ch_layout.nb_channels;
                if (rawFrame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) audio.channelMask = rawFrame->ch_layout.u.mask;
                audio.samples.assign(static_cast<std::size_t>(audio.channels), {});
            }
            audio.bitratesKbps.insert(static_cast<int>(rawContext->bit_rate / 1000));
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
    const std::size_t dataSize = data.size();
    data.resize(dataSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::size_t position = 0;
    bool flushed = false;
    while (!flushed) {
        const int remaining = static_cast<int>(dataSize - position);
        flushed = remaining == 0;  // a last call with no data drains the parser
        const int used = av_parser_parse2(parser.get(), rawContext, &rawPacket->data, &rawPacket->size,
                                          data.data() + position, remaining, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) throw std::runtime_error("AC3 parser failed");
        position += static_cast<std::size_t>(used);
        if (rawPacket->size > 0) {
            if (avcodec_send_packet(rawContext, rawPacket) < 0) throw std::runtime_error("AC3 decoder failed");
            receiveFrames();
        }
    }
    avcodec_send_packet(rawContext, nullptr);
    receiveFrames();
    return audio;
}

namespace {

// Reads a bit stream most significant bit first, as AC3 is written.
class BitReader {
public:
    BitReader(const std::string& bytes, std::size_t start) : bytes_(bytes), bit_(start * 8) {}
    unsigned Take(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            const auto byte = static_cast<unsigned char>(bytes_.at(bit_ / 8));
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
    while (frameStart + 8 <= bytes.size()) {
        BitReader bits(bytes, frameStart);
        // syncinfo: syncword, crc1, fscod, frmsizecod
        if (bits.Take(16) != 0x0B77) throw std::runtime_error("no AC3 sync word where a frame should begin");
        bits.Take(16);
        const unsigned fscod = bits.Take(2);
        const unsigned frmsizecod = bits.Take(6);
        if (fscod > 2 || frmsizecod / 2 >= std::size(kBitrates)) throw std::runtime_error("bad AC3 syncinfo");
        // A frame is 1536 samples long; at 44.1 kHz the odd codes add a word.
        const std::int64_t bitsPerFrame = std::int64_t{kBitrates[frmsizecod / 2]} * 1000 * 1536;
        const std::int64_t words = bitsPerFrame / kRates[fscod] / 16 + (fscod == 1 ? (frmsizecod & 1) : 0);
        // bsi: bsid, bsmod, acmod, then the mix levels that the acmod has.
        bits.Take(5);
        bits.Take(3);
        const unsigned acmod = bits.Take(3);
        if ((acmod & 1) != 0 && acmod != 1) bits.Take(2);  // cmixlev: three front channels
        if ((acmod & 4) != 0) bits.Take(2);                // surmixlev: surround channels
        if (acmod == 2) bits.Take(2);                      // dsurmod: plain stereo
        bits.Take(1);                                      // lfeon
        dialnorms.push_back(static_cast<int>(bits.Take(5)));
        frameStart += static_cast<std::size_t>(words * 2);
    }
    return dialnorms;
}

double ToneAmplitude(const std::vector<float>& channel, int sampleRate, double hz) {
    const auto [begin, end] = MiddleHalf(channel);
    const double step = 2.0 * std::numbers::pi * hz / sampleRate;
    std::complex<double> sum;
    double windowSum = 0.0;
    const double length = static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double position = static_cast<double>(i - begin);
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * position / length);
        sum += window * static_cast<double>(channel[i]) * std::polar(1.0, -step * static_cast<double>(i));
        windowSum += window;
    }
    return 2.0 * std::abs(sum) / windowSum;
}

double RmsLevel(const std::vector<float>& channel) {
    const auto [begin, end] = MiddleHalf(channel);
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(channel[i]) * channel[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}
