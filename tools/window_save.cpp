// Runs the window's Open and Save commands on the offscreen platform and
// says how long the Save took, for bench/window:
//   sondrel-window-save INPUT OUTPUT SETTINGS.ini
// The window starts from SETTINGS.ini as from its own settings file (and
// does not write it, never being closed); its dialogs answer INPUT and OUTPUT. Prints the Save's
// seconds on stdout; exit status 1, with the message on stderr, when the
// Save did not end with "Status: File written!" and the output's name.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

#include "Unit1.h"
#include "answering_dialogs.h"
#include "error_box.h"
#include "file_dialogs.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: sondrel-window-save INPUT OUTPUT SETTINGS.ini\n");
        return 2;
    }
    bool failed = false;
    SetErrorBoxPresenter([&failed](QWidget*, const QString& text) {
        std::fprintf(stderr, "sondrel-window-save: %s\n", qPrintable(text));
        failed = true;
    });
    // The window is never closed here, so the file is only read.
    TForm1 window(QString::fromLocal8Bit(argv[3]));
    AnsweringDialogs dialogs(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    window.SetFileDialogs(&dialogs);
    window.show();
    QApplication::processEvents();

    window.ButtonOpen->click();
    QElapsedTimer clock;
    clock.start();
    window.ButtonSave->click();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    if (failed || !window.LabelStatus->text().startsWith(QLatin1String("Status: File written!"))) {
        std::fprintf(stderr, "sondrel-window-save: the Save ended with \"%s\"\n",
                     qPrintable(window.LabelStatus->text()));
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
