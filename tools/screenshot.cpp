// Draws the main window into a PNG file:
//   sondrel-screenshot OUTPUT.png [SETTINGS.ini]   as a first start shows it
//   sondrel-screenshot OUTPUT.png --after-save      "Loudness" chosen, a file
//       opened and measured, and saved: the figures, the status naming the
//       file written and "Show in folder"
//   sondrel-screenshot OUTPUT.png --queue           the window and the queue
//       beside it after a run of four files, one of them no audio file
//   sondrel-screenshot OUTPUT.png --queue-dialog    the queue's question for
//       its folder and type
//   sondrel-screenshot OUTPUT.png --track-dialog    the question which track
//       of a film to read
// Used by scripts/screenshot for the README; runs on any Qt platform,
// offscreen included.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "answering_dialogs.h"
#include "child_process.h"
#include "queue_form.h"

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

// Grabs the dialog that `ask` shows, once it is up, and closes it.
template <typename Ask>
QPixmap GrabDialog(Ask ask) {
    QPixmap picture;
    QTimer::singleShot(500, [&picture] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            picture = dialog->grab();
            dialog->close();
        }
    });
    ask();
    return picture;
}

// Runs the queue over four files, one of them no audio file, into
// `folder`/queued, and returns the queue window as it shows the outcome.
QPixmap QueueAfterRun(TForm1& window, const QTemporaryDir& folder) {
    QStringList inputs;
    for (const char* name : {"reel1.wav", "reel2.wav", "reel3.wav"}) {
        if (!WriteTone(folder.filePath(QString::fromLatin1(name)))) return {};
        inputs << folder.filePath(QString::fromLatin1(name));
    }
    QFile notes(folder.filePath(QStringLiteral("notes.wav")));
    if (!notes.open(QIODevice::WriteOnly) || notes.write("These are notes, not sound.\n") < 0) return {};
    notes.close();
    inputs.insert(2, notes.fileName());
    // The converter lies beside the window, one folder up from the tools.
    window.SetTranscoderFolder(ProgramFolder() + "../");
    window.FormOpenArguments(inputs);
    window.ButtonSave->click();
    QElapsedTimer clock;
    clock.start();
    while (window.QueueForm->IsRunning() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    // The two windows side by side, as they stand on the screen.
    const QPixmap main = window.grab();
    const QPixmap queue = window.QueueForm->grab();
    QPixmap both(main.width() + 8 + queue.width(), std::max(main.height(), queue.height()));
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(main.width() + 8, 0, queue);
    return both;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: sondrel-screenshot OUTPUT.png [SETTINGS.ini | --after-save | --queue | --queue-dialog | "
                     "--track-dialog]\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const bool afterSave = mode == QLatin1String("--after-save");
    const QString settings = argc > 2 && !mode.startsWith(QLatin1String("--")) ? mode : folder.filePath("tresmark.ini");
    TForm1 window(settings);
    AnsweringDialogs dialogs(folder.filePath("film-audio.wav"), folder.filePath("film-audio-23.wav"));
    window.SetFileDialogs(&dialogs);
    window.show();
    QApplication::processEvents();
    QPixmap picture;
    if (mode == QLatin1String("--queue")) {
        AnsweringDialogs queueDialogs(QString(), folder.filePath("queued"));
        window.SetFileDialogs(&queueDialogs);
        picture = QueueAfterRun(window, folder);
    } else if (mode == QLatin1String("--queue-dialog")) {
        window.SetFileDialogs(nullptr);
        picture = GrabDialog([&] { window.Dialogs().AskQueueOutput(QStringLiteral("/home/ada/Films/converted")); });
    } else if (mode == QLatin1String("--track-dialog")) {
        window.SetFileDialogs(nullptr);
        picture = GrabDialog([&] {
            window.Dialogs().AskTrack(
                {QStringLiteral("1: ac3, 6 channels (5.1(side)), 48000 Hz, language eng, \"Main\", default, "
                                "duration 1:52:07.104, start +0 ms"),
                 QStringLiteral("2: aac, 2 channels (stereo), 48000 Hz, language fre, duration 1:52:07.104, "
                                "start +21 ms"),
                 QStringLiteral("3: ac3, 2 channels (stereo), 48000 Hz, language eng, \"Commentary\", "
                                "duration 1:52:07.104, start +0 ms")},
                0);
        });
    }
    if (!picture.isNull()) {
        if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "sondrel-screenshot: cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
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
