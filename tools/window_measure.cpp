// Opens a file in the window on the offscreen platform and times the
// loudness measurement that Open starts in the background, for bench/window:
//   sondrel-window-measure INPUT SETTINGS.ini
// Meanwhile a timer ticks every 20 ms in the window's event loop, standing
// for the user's clicks and keys. Prints
// the seconds until the figures show and the longest wait in milliseconds;
// exit status 1 when no figures came.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "Unit1.h"
#include "answering_dialogs.h"

namespace {

constexpr int kTickMilliseconds = 20;

// A timer's ticks stand for the user's input: an input that comes just after
// a tick is taken no earlier than the next, so the longest gap between two
// ticks, less the interval, is the longest the user would wait.
class InputProbe {
public:
    void Tick() {
        if (sinceLastTick_.isValid()) {
            longestWait_ = std::max(longestWait_, sinceLastTick_.elapsed() - kTickMilliseconds);
        }
        sinceLastTick_.start();
    }
    qint64 LongestWaitMs() const { return longestWait_; }

private:
    QElapsedTimer sinceLastTick_;
    qint64 longestWait_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: sondrel-window-measure INPUT SETTINGS.ini\n");
        return 2;
    }
    TForm1 window(QString::fromLocal8Bit(argv[2]));
    AnsweringDialogs dialogs(QString::fromLocal8Bit(argv[1]), QString());
    window.SetFileDialogs(&dialogs);
    window.show();
    QApplication::processEvents();

    InputProbe probe;
    QTimer input;
    QObject::connect(&input, &QTimer::timeout, [&probe] { probe.Tick(); });
    QElapsedTimer clock;
    clock.start();
    window.ButtonOpen->click();
    input.start(kTickMilliseconds);
    // The window's own event loop runs until the measurement has ended.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (window.inputLoudness || window.LabelLoudness->text().isEmpty()) QApplication::quit();
    });
    look.start(10);
    QApplication::exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!window.inputLoudness) {
        std::fprintf(stderr, "sondrel-window-measure: no figures for %s\n", argv[1]);
        return 1;
    }
    std::printf("%.3f %lld\n", seconds, static_cast<long long>(probe.LongestWaitMs()));
    return 0;
}
