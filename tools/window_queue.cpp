// Runs the window's queue on the offscreen platform and says how long it
// took, for bench/window:
//   sondrel-window-queue OUTPUT_FOLDER EXTENSION SETTINGS.ini INPUT...
// The window starts from SETTINGS.ini (and does not write it); the INPUTs
// fill its queue as `sondrel INPUT...` would, and Save converts them into
// OUTPUT_FOLDER with the converter built beside the window. Prints the
// seconds from the click on Save to the end of the run; exit status 1, with
// the summary on stderr, when a file failed.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

#include "Unit1.h"
#include "answering_dialogs.h"
#include "child_process.h"
#include "error_box.h"
#include "queue_form.h"

namespace {

class QueueDialogs : public AnsweringDialogs {
public:
    QueueDialogs(QString folder, QString extension)
        : AnsweringDialogs(QString(), folder), folder_(std::move(folder)), extension_(std::move(extension)) {}
    std::optional<QueueOutput> AskQueueOutput(const QString&) override { return QueueOutput{folder_, extension_}; }

private:
    QString folder_;
    QString extension_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: sondrel-window-queue OUTPUT_FOLDER EXTENSION SETTINGS.ini INPUT...\n");
        return 2;
    }
    bool failed = false;
    SetErrorBoxPresenter([&failed](QWidget*, const QString& text) {
        std::fprintf(stderr, "sondrel-window-queue: %s\n", qPrintable(text));
        failed = true;
    });
    TForm1 window(QString::fromLocal8Bit(argv[3]));
    QueueDialogs dialogs(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    window.SetFileDialogs(&dialogs);
    // The converter lies beside the window, one folder up from the tools.
    window.SetTranscoderFolder(ProgramFolder() + "../");
    window.show();
    QStringList inputs;
    for (int i = 4; i < argc; ++i) inputs << QString::fromLocal8Bit(argv[i]);
    window.FormOpenArguments(inputs);
    QApplication::processEvents();

    QObject::connect(window.QueueForm, &TQueueForm::Finished, [] { QApplication::quit(); });
    QElapsedTimer clock;
    clock.start();
    window.ButtonSave->click();
    // The window's own event loop runs until the queue has ended.
    if (window.QueueForm->IsRunning() && !failed) QApplication::exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    if (failed || window.QueueForm->Summary().contains(QLatin1String("failed"))) {
        std::fprintf(stderr, "sondrel-window-queue: %s\n", qPrintable(window.QueueForm->Summary()));
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
