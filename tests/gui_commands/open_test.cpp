// The Open command: the chosen name becomes the input whatever the file
// holds, and a WAV header's sample rate is shown in Label6.
#include <QLabel>
#include <QtTest>

#include "command_bench.h"

namespace {
const QString kStartCaption = QStringLiteral("Input rate: ");
}

class OpenCommandTest : public QObject {
    Q_OBJECT

private slots:
    void cancelKeepsTheInput();
    void showsTheRateOfAWaveHeader_data();
    void showsTheRateOfAWaveHeader();
    void notAWaveFileShowsNothing();
    void unreadableFileStillBecomesTheInput_data();
    void unreadableFileStillBecomesTheInput();
};

void OpenCommandTest::cancelKeepsTheInput() {
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, 10));
    bench.Open(bench / "in.wav");
    bench.form->LabelStatus->setText(QStringLiteral("Status: File written!"));

    bench.Open(std::nullopt);

    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.form->inputFileName, bench / "in.wav");
    QCOMPARE(bench.form->Label6->text(), QStringLiteral("Input Rate:    44100 Hz"));
    QVERIFY(bench.errors.texts.isEmpty());
}

void OpenCommandTest::showsTheRateOfAWaveHeader_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("caption");
    const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };

    QTest::newRow("44100, canonical") << bytes(ToneWave(44100, 100)) << "Input Rate:    44100 Hz";
    std::string noRiff = ToneWave(22050, 4);
    noRiff.replace(0, 4, "JUNK");
    QTest::newRow("no RIFF, WAVEfmt at byte 8") << bytes(noRiff) << "Input Rate:    22050 Hz";
    // Only the first 44 bytes are looked at: a bare header will do.
    QTest::newRow("top bit set") << bytes(WaveHeaderBytes(INT32_MIN, 0)) << "Input Rate:    -2147483648 Hz";
    QTest::newRow("negative") << bytes(WaveHeaderBytes(-44100, 0)) << "Input Rate:    -44100 Hz";
    std::string oddFormat = WaveHeaderBytes(8000, 0);
    oddFormat[15] = 'X';  // no blank after "fmt"
    oddFormat[22] = 6;    // six channels
    QTest::newRow("only WAVEfmt is tested") << bytes(oddFormat) << "Input Rate:    8000 Hz";
}

void OpenCommandTest::showsTheRateOfAWaveHeader() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, caption);
    CommandBench bench;
    WriteFile(bench / "input.wav", bytes.toStdString());

    bench.Open(bench / "input.wav");

    QCOMPARE(bench.form->Label6->text(), caption);
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.form->inputFileName, bench / "input.wav");
    QVERIFY(bench.errors.texts.isEmpty());
}

void OpenCommandTest::notAWaveFileShowsNothing() {
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(48000, 10));
    WriteFile(bench / "notes.txt", "These are some plain notes, long enough to fill a header.\n");
    bench.Open(bench / "in.wav");

    bench.Open(bench / "notes.txt");

    QCOMPARE(bench.form->Label6->text(), QStringLiteral("Input Rate:    48000 Hz"));
    QCOMPARE(bench.form->inputFileName, bench / "notes.txt");
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QVERIFY(bench.errors.texts.isEmpty());
}

void OpenCommandTest::unreadableFileStillBecomesTheInput_data() {
    QTest::addColumn<bool>("openWaveBefore");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // 43 bytes of a real header: one byte short.
    const QByteArray shortHeader = QByteArray::fromStdString(WaveHeaderBytes(44100, 0).substr(0, 43));
    QTest::newRow("43 bytes") << false << true << shortHeader << "Read beyond end of file.";
    QTest::newRow("43 bytes after a WAV") << true << true << shortHeader << "Read beyond end of file.";
    QTest::newRow("missing") << false << false << QByteArray() << "File not found.";
    QTest::newRow("missing after a WAV") << true << false << QByteArray() << "File not found.";
}

void OpenCommandTest::unreadableFileStillBecomesTheInput() {
    QFETCH(bool, openWaveBefore);
    QFETCH(bool, create);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    CommandBench bench;
    if (openWaveBefore) {
        WriteFile(bench / "in.wav", ToneWave(32000, 10));
        bench.Open(bench / "in.wav");
    }
    const QString captionBefore = bench.form->Label6->text();
    if (create) WriteFile(bench / "short.wav", bytes.toStdString());

    bench.Open(bench / "short.wav");

    QCOMPARE(bench.errors.texts, QStringList{error});
    QCOMPARE(bench.form->inputFileName, bench / "short.wav");
    QCOMPARE(bench.form->Label6->text(), captionBefore);
    QCOMPARE(bench.form->Label6->text(),
             openWaveBefore ? QStringLiteral("Input Rate:    32000 Hz") : kStartCaption);
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
}

QTEST_MAIN(OpenCommandTest)
#include "open_test.moc"
