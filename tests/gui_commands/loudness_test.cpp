// The window's "Loudness" choice: a Save writes the same bytes as the
// converter's -L with the same settings, and a target or a ceiling out of
// range is refused when Save is clicked, before any dialog. The loudness
// measured in the background after Open: shown, cancelled by a new Open or
// a Save, and taken by a loudness Save instead of measuring again.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QtTest>
#include <algorithm>

#include "TrackbarEx.h"
#include "command_bench.h"
#include "loudness_measure.h"

namespace {

// Runs sondrel-convert with `arguments` (no shell); its exit code.
int RunConverter(const QStringList& arguments, QString& errors) {
    QProcess converter;
    converter.start(QStringLiteral(SONDREL_PROGRAM_DIR "/sondrel-convert"), arguments);
    if (!converter.waitForFinished(120000)) return -1;
    errors = QString::fromLocal8Bit(converter.readAllStandardError());
    return converter.exitStatus() == QProcess::NormalExit ? converter.exitCode() : -1;
}

// The figures as the window shows them, worked out here from the engine's
// measurement: one decimal, a true minus sign.
QString ExpectedFigures(const std::string& fileName) {
    SilentHost host;
    const LoudnessFigures figures = MeasureLoudness(fileName, {}, host);
    const auto level = [](double value) {
        return QString::number(value, 'f', 1).replace(QLatin1Char('-'), QChar(0x2212));
    };
    return level(figures.integrated) + QStringLiteral(" LUFS \u00B7 LRA ") + level(figures.range) +
           QStringLiteral(" LU \u00B7 ") + level(figures.truePeak) + QStringLiteral(" dBTP");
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
        QTest::newRow("limited to a low ceiling") << "-10"
                                                  << "-6" << 0 << false << QStringList{"-L", "-10", "-T", "-6"};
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
        // The figures measured on Open serve the Save where they can.
        QVERIFY(FiguresAfterMeasuring(*bench.form).endsWith(QLatin1String(" dBTP")));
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

    void figuresAreShownAfterOpen() {
        CommandBench bench;
        WriteFile(bench / "in.wav", ToneWave(48000, 5 * 48000));
        bench.Open(bench / "in.wav");
        QCOMPARE(bench.form->LabelLoudness->text(), QStringLiteral("Measuring loudness..."));
        QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
        const QString figures = ExpectedFigures(bench / "in.wav");
        QVERIFY2(figures.startsWith(QChar(0x2212)) && figures.contains(QStringLiteral(" LUFS \u00B7 LRA ")),
                 qPrintable(figures));
        QCOMPARE(FiguresAfterMeasuring(*bench.form), figures);
        QVERIFY(bench.form->LabelLoudness->geometry().right() < bench.form->GroupBox4->geometry().right());
        QVERIFY(bench.form->inputLoudness.has_value());
    }

    // A new Open ends the measurement of the file before; so does a Save,
    // which reads the file itself (a Save cancelled in its dialog does not).
    void openAndSaveCancelTheMeasurement() {
        CommandBench bench;
        WriteFile(bench / "long.wav", ToneWave(48000, 120 * 48000));
        WriteFile(bench / "short.wav", ToneWave(44100, 2 * 44100));
        bench.Open(bench / "long.wav");
        bench.Open(bench / "short.wav");
        QCOMPARE(FiguresAfterMeasuring(*bench.form), ExpectedFigures(bench / "short.wav"));

        bench.Open(bench / "long.wav");
        bench.Save(std::nullopt);
        QCOMPARE(FiguresAfterMeasuring(*bench.form), ExpectedFigures(bench / "long.wav"));
        bench.Open(bench / "long.wav");
        bench.form->RadioButton2->click();
        bench.Save(bench / "out.wav");
        QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.wav"));
        QTest::qWait(300);
        QCOMPARE(bench.form->LabelLoudness->text(), QString());
        QVERIFY(!bench.form->inputLoudness.has_value());
    }

    // With the figures of the file as it is, a loudness Save has no
    // measuring pass: its progress starts where the writing starts. A file
    // changed since is measured again.
    void loudnessSaveTakesTheFiguresOfTheOpen() {
        CommandBench bench;
        WriteFile(bench / "in.wav", ToneWave(44100, 12 * 44100));
        bench.Open(bench / "in.wav");
        QVERIFY(FiguresAfterMeasuring(*bench.form).endsWith(QLatin1String(" dBTP")));
        TForm1& form = *bench.form;
        form.RadioButton3->click();
        form.CheckSampling->setChecked(false);
        form.CheckFrame->setChecked(false);
        QList<int> progress;
        connect(form.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) { progress << value; });
        const auto measuringProgress = [&] {
            return std::count_if(progress.begin(), progress.end(), [](int value) { return value > 0 && value < 45; });
        };
        bench.Save(bench / "known.wav");
        QCOMPARE(form.LabelStatus->text(), WrittenStatus("known.wav"));
        QCOMPARE(measuringProgress(), 0);

        // Another file of that name, written later: measured by the Save.
        WriteFile(bench / "in.wav", ToneWave(44100, 13 * 44100));
        progress.clear();
        bench.Save(bench / "measured.wav");
        QCOMPARE(form.LabelStatus->text(), WrittenStatus("measured.wav"));
        QVERIFY(measuringProgress() > 0);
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
