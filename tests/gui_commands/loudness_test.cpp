// The window's "Loudness" choice: a Save writes the same bytes as the
// converter's -L with the same settings, and a target or a ceiling out of
// range is refused when Save is clicked, before any dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

#include "TrackbarEx.h"
#include "command_bench.h"

namespace {

// Runs sondrel-convert with `arguments` (no shell); its exit code.
int RunConverter(const QStringList& arguments, QString& errors) {
    QProcess converter;
    converter.start(QStringLiteral(SONDREL_PROGRAM_DIR "/sondrel-convert"), arguments);
    if (!converter.waitForFinished(120000)) return -1;
    errors = QString::fromLocal8Bit(converter.readAllStandardError());
    return converter.exitStatus() == QProcess::NormalExit ? converter.exitCode() : -1;
}

}  // namespace

class LoudnessCommandTest : public QObject {
    Q_OBJECT

private slots:
    void sameBytesAsTheConverter_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ceiling");
        QTest::addColumn<int>("compressDb");
        QTest::addColumn<bool>("changeRates");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("target alone") << "-20"
                                      << "-1" << 0 << false << QStringList{"-L", "-20"};
        QTest::newRow("limited to a low ceiling, compressed")
            << "-10"
            << "-6" << 8 << false << QStringList{"-L", "-10", "-T", "-6", "-c", "8"};
        QTest::newRow("with speed and rate change")
            << "-23"
            << "-1" << 0 << true << QStringList{"-L", "-23", "-f", "25:23.976", "-s", "48000"};
    }

    void sameBytesAsTheConverter() {
        QFETCH(QString, target);
        QFETCH(QString, ceiling);
        QFETCH(int, compressDb);
        QFETCH(bool, changeRates);
        QFETCH(QStringList, options);
        CommandBench bench;
        WriteFile(bench / "in.wav", ToneWave(44100, 3 * 44100));
        bench.Open(bench / "in.wav");
        TForm1& form = *bench.form;
        form.RadioButton3->click();
        form.EditLR->setText(target);
        form.EditR->setText(ceiling);
        form.CheckDC->setChecked(compressDb > 0);
        form.TrackBarDRC->setValue(compressDb);
        form.CheckSampling->setChecked(changeRates);
        form.CheckFrame->setChecked(changeRates);
        form.ComboBoxFrameInput->setEditText(QStringLiteral("25"));
        form.ComboBoxFrameOutput->setEditText(QStringLiteral("23.976"));
        form.ComboBoxSampling->setEditText(QStringLiteral("48000"));
        bench.Save(bench / "window.wav");
        QVERIFY2(bench.errors.texts.isEmpty(), qPrintable(bench.errors.texts.join('|')));

        QString errors;
        QCOMPARE(RunConverter(QStringList{"-q"} + options +
                                  QStringList{QString::fromStdString(bench / "in.wav"),
                                              QString::fromStdString(bench / "converter.wav")},
                              errors),
                 0);
        const std::string written = ReadFile(bench / "window.wav");
        QVERIFY(written.size() > 44);
        QVERIFY(written == ReadFile(bench / "converter.wav"));
    }

    void outOfRangeIsRefusedAtTheClick() {
        CommandBench bench;
        WriteFile(bench / "in.wav", ToneWave(44100, 4410));
        bench.Open(bench / "in.wav");
        bench.form->RadioButton3->click();
        bench.form->EditLR->setText(QStringLiteral("-5"));
        const QStringList before = bench.Listing();
        bench.Save(bench / "out.wav");
        QCOMPARE(bench.errors.texts, QStringList{"The loudness target takes LUFS from -60 to -10, not '-5'"});
        QCOMPARE(bench.dialogs.saveCalls, 0);
        QCOMPARE(bench.Listing(), before);
        QCOMPARE(bench.form->EditLR->text(), QStringLiteral("-5"));
    }
};

QTEST_MAIN(LoudnessCommandTest)
#include "loudness_test.moc"
