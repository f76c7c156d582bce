// The program's start: the application titled "Sondrel", its one window, and
// the message loop until that window closes. File names given to it are
// opened as the Open command opens them. A stop signal (the end of the
// session) ends it without writing the settings, with status 128 + signal.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "Unit1.h"
#include "error_box.h"
#include "stop_signals.h"

int main(int argc, char* argv[]) {
    CatchStopSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The window's caption stands alone; Qt must not append the title to it.
    QApplication::setApplicationDisplayName(QString());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sondrel.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("sondrel"));
    TForm1 Form1;
    Form1.show();
    // `sondrel FILE...`: the files are opened once the window is up.
    const QStringList fileNames = QApplication::arguments().mid(1);
    QTimer::singleShot(0, &Form1, [&Form1, fileNames] { Form1.FormOpenArguments(fileNames); });
    return QApplication::exec();
}
