// The window under regional settings whose decimal separator is a comma:
// real-number texts keep ".", and a comma is still refused.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <clocale>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "base/number_text.h"
#include "window_support.h"

namespace {

// A comma locale of the C library, when the machine has one; nothing else is
// installed for the test.
const char* FindCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
            std::setlocale(LC_ALL, "C");
            return name;
        }
    }
    std::setlocale(LC_ALL, "C");
    return nullptr;
}

std::string RealTextError(const std::string& text) {
    try {
        ParseRealText(text);
    } catch (const SondrelError& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

class WindowLocaleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The test means nothing unless the locale the window starts under
        // writes real numbers with a comma.
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    }

    void realTextsKeepTheFullStop() {
        TestWindow window(QByteArray("[sondrel]\nNormalisationLeft=99.5\nInVideoFPS=29.97\nOutVideoFPS=23.976\n"));
        QVERIFY(window.errors.texts.isEmpty());
        TForm1& form = *window.form;
        QCOMPARE(form.EditLR->text(), QStringLiteral("99.5"));
        QCOMPARE(form.ComboBoxFrameInput->currentText(), QStringLiteral("29.97"));
        const SettingsTexts settings = form.Settings();
        QCOMPARE(settings.percentLR, std::string("99.5"));
        QCOMPARE(settings.inputFps, std::optional<std::string>("29.97"));
        QCOMPARE(settings.outputFps, std::optional<std::string>("23.976"));

        QCOMPARE(ParseRealText(*settings.inputFps), 29.97);
        QCOMPARE(ParseRealText(settings.percentLR), 99.5);
        QCOMPARE(RealTextError("29,97"), std::string("'29,97' is not a valid floating point value"));
        QCOMPARE(RealToText(29.97), std::string("29.97"));

        // A frame rate written back by the engine keeps "." in the box and in
        // the file.
        form.AdjustOutputFps(RealToText(24.975));
        QCOMPARE(form.ComboBoxFrameOutput->currentText(), QStringLiteral("24.975"));
        QVERIFY(form.close());
        QVERIFY(window.SavedText().contains("\nOutVideoFPS=24.975\n"));
        QVERIFY(window.SavedText().contains("\nNormalisationLeft=99.5\n"));
    }
};

int main(int argc, char* argv[]) {
    const char* commaLocale = FindCommaLocale();
    // QApplication takes the C library's locale from the environment.
    if (commaLocale) setenv("LC_ALL", commaLocale, 1);
    QApplication application(argc, argv);
    if (!commaLocale) QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    WindowLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_locale_test.moc"
