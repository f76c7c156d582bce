// Draws the main window, as a first start shows it, into a PNG file:
//   sondrel-screenshot OUTPUT.png [SETTINGS.ini]
// Used by scripts/screenshot for the README; runs on any Qt platform,
// offscreen included.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "Unit1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sondrel-screenshot OUTPUT.png [SETTINGS.ini]\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString settings = argc > 2 ? QString::fromLocal8Bit(argv[2]) : folder.filePath("tresmark.ini");
    TForm1 window(settings);
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "sondrel-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
