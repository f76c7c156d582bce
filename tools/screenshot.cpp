// Draws the main window into a PNG file:
//   sondrel-screenshot OUTPUT.png [SETTINGS.ini]   as a first start shows it
//   sondrel-screenshot OUTPUT.png --after-save      "Loudness" chosen, a file
//       opened and measured, and saved: the figures, the status naming the
//       file written and "Show in folder"
// Used by scripts/screenshot for the README; runs on any Qt platform,
// offscreen included.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "answering_dialogs.h"

namespace {

void Put16(std::string& bytes, int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Twenty seconds of a tone that swells and fades, 16-bit stereo at 48 kHz.
bool WriteTone(const QString& fileName) {
    constexpr std::uint32_t kFrames = 20 * 48000;
    std::string bytes = "RIFF";
    Put32(bytes, 36 + kFrames * 4);
    bytes += "WAVEfmt ";
    Put32(bytes, 16);
    Put16(bytes, 1);
    Put16(bytes, 2);
    Put32(bytes, 48000);
    Put32(bytes, 48000 * 4);
    Put16(bytes, 4);
    Put16(bytes, 16);
    bytes += "data";
    Put32(bytes, kFrames * 4);
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        const double swell = 0.2 + 0.15 * std::sin(2 * M_PI * frame / (6.0 * 48000));
        const int sample = static_cast<int>(std::lround(32767 * swell * std::sin(2 * M_PI * 440.0 * frame / 48000)));
        Put16(bytes, sample);
        Put16(bytes, sample);
    }
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sondrel-screenshot OUTPUT.png [SETTINGS.ini | --after-save]\n");
        return 2;
    }
    QTemporaryDir folder;
    const bool afterSave = argc > 2 && QLatin1String(argv[2]) == QLatin1String("--after-save");
    const QString settings = argc > 2 && !afterSave ? QString::fromLocal8Bit(argv[2]) : folder.filePath("tresmark.ini");
    TForm1 window(settings);
    AnsweringDialogs dialogs(folder.filePath("film-audio.wav"), folder.filePath("film-audio-23.wav"));
    window.SetFileDialogs(&dialogs);
    window.show();
    QApplication::processEvents();
    if (afterSave) {
        if (!WriteTone(folder.filePath("film-audio.wav"))) return 1;
        window.RadioButton3->click();
        window.ButtonOpen->click();
        QElapsedTimer clock;
        clock.start();
        while (!window.inputLoudness && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 50);
        window.ButtonSave->click();
        QApplication::processEvents();
    }
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "sondrel-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
