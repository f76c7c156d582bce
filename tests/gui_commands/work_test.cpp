// The window during a Save's long work: the user's input is dropped while
// the scan and the conversion run, Escape stops the conversion or the encode
// leaving nothing in place of the output, the transcoder's progress shows on
// the bar, and a stop signal ends the work and then the program without
// writing the settings.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <csignal>

#include "command_bench.h"
#include "stop_signals.h"

namespace {

const QString kReading = QStringLiteral("Status: Reading file...");
const QString kWriting = QStringLiteral("Status: Writing file...");
const QString kWritingTemporary = QStringLiteral("Status: Writing temporary file...");
const QString kTranscoding = QStringLiteral("Status: Transcoding file...");
const QString kCancelled = QStringLiteral("Status: Cancelled");

// Enough frames for several blocks, so that the work reports progress often.
constexpr std::uint32_t kLongInputFrames = 44100 * 6;

// Runs `action` from the window's event loop once the status has become
// `stage`: during a scan or a conversion the loop gets its turns from the
// engine's progress reports.
void WhenStatusBecomes(StatusRecorder& recorder, const QString& stage, std::function<void()> action) {
    recorder.onChange = [stage, action](const QString& text) {
        if (text == stage) QTimer::singleShot(0, action);
    };
}

}  // namespace

class WorkTest : public QObject {
    Q_OBJECT

private slots:
    void inputDuringTheConversionIsDropped_data();
    void inputDuringTheConversionIsDropped();
    void escapeCancels_data();
    void escapeCancels();
    void transcoderProgressIsShown();
    void stopSignalEndsWorkAndProgram_data();
    void stopSignalEndsWorkAndProgram();
};

void WorkTest::inputDuringTheConversionIsDropped_data() {
    QTest::addColumn<QString>("stage");
    QTest::newRow("during the scan") << kReading;
    QTest::newRow("during the conversion") << kWriting;
}

// Clicks, keys and a dropped file given meanwhile change nothing, now or
// after the work.
void WorkTest::inputDuringTheConversionIsDropped() {
    QFETCH(QString, stage);
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, kLongInputFrames));
    WriteFile(bench / "other.wav", ToneWave(22050, 100));
    bench.Open(bench / "in.wav");
    QVERIFY(QTest::qWaitForWindowExposed(bench.form.get()));
    StatusRecorder recorder(*bench.form);
    bool acted = false;
    bool dropAccepted = true;
    WhenStatusBecomes(recorder, stage, [&] {
        TForm1& form = *bench.form;
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QTest::mouseClick(form.CheckFrame, Qt::LeftButton);
        QTest::keyClicks(form.EditLR, QStringLiteral("55"));
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        dropAccepted = DropFileOnto(form, form.EditLR, bench / "other.wav").dropped;
        acted = true;
    });

    bench.Save(bench / "out.wav");
    QCoreApplication::processEvents();

    QVERIFY(acted);
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.wav"));
    QCOMPARE(bench.dialogs.saveCalls, 1);
    QCOMPARE(bench.dialogs.openCalls, 1);
    QVERIFY(bench.form->CheckFrame->isChecked());
    QCOMPARE(bench.form->EditLR->text(), QStringLiteral("90"));
    QVERIFY(!dropAccepted);
    QCOMPARE(bench.form->inputFileName, bench / "in.wav");
    QVERIFY(bench.errors.texts.isEmpty());
}

void WorkTest::escapeCancels_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<QString>("stage");
    QTest::newRow("WAV, during the scan") << "out.wav" << true << kReading;
    QTest::newRow("WAV, during the conversion") << "out.wav" << false << kWriting;
    QTest::newRow("MP3, during the conversion") << "out.mp3" << false << kWritingTemporary;
    QTest::newRow("MP3, during the encode") << "out.mp3" << true << kTranscoding;
    QTest::newRow("AC3 passing through, during the encode") << "out.ac3" << false << kTranscoding;
}

// "Status: Cancelled"; an older file of the output's name stays as it was,
// and no temporary file is left.
void WorkTest::escapeCancels() {
    QFETCH(QString, output);
    QFETCH(bool, normalise);
    QFETCH(QString, stage);
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, kLongInputFrames));
    WriteFile(bench / output.toStdString(), "an older file");
    FakeTranscoder fake;
    fake.sleepSeconds = 20;
    bench.InstallFakeTranscoder(fake);
    bench.Open(bench / "in.wav");
    if (normalise) {
        bench.form->RadioButton1->setChecked(true);
    } else {
        bench.form->RadioButton2->setChecked(true);
    }
    if (output.endsWith(QLatin1String(".ac3"))) {
        bench.form->CheckVolume->setChecked(false);
        bench.form->CheckSampling->setChecked(false);
        bench.form->CheckFrame->setChecked(false);
    }
    const QStringList before = bench.Listing();
    StatusRecorder recorder(*bench.form);
    bool transcoderRanBeforeEscape = false;
    WhenStatusBecomes(recorder, stage, [&] {
        // An encode is stopped once the transcoder really runs.
        if (stage == kTranscoding) {
            transcoderRanBeforeEscape = QTest::qWaitFor([&] { return bench.TranscoderRan(); }, 5000);
        }
        QTest::keyClick(bench.form.get(), Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.form->LabelStatus->text(), kCancelled);
    QVERIFY(recorder.Texts().contains(stage));
    QVERIFY(bench.errors.texts.isEmpty());
    QCOMPARE(ReadFile(bench / output.toStdString()), std::string("an older file"));
    QCOMPARE(bench.Listing(), before);
    QCOMPARE(bench.TranscoderRan(), stage == kTranscoding);
    QCOMPARE(transcoderRanBeforeEscape, stage == kTranscoding);
    // The encode was stopped, not waited for.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());

    // The next Save runs as usual.
    recorder.onChange = nullptr;
    bench.InstallFakeTranscoder();
    bench.Save(bench / output.toStdString());
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus(output.toStdString()));
}

// The bar starts from 0 for the encode and follows what the transcoder
// reports.
void WorkTest::transcoderProgressIsShown() {
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, 4410));
    FakeTranscoder fake;
    fake.progress = {0, 10, 55, 100};
    fake.progressPause = 0.2;
    bench.InstallFakeTranscoder(fake);
    bench.Open(bench / "in.wav");
    StatusRecorder recorder(*bench.form);
    bool transcoding = false;
    recorder.onChange = [&](const QString& text) { transcoding = text == kTranscoding; };
    QList<int> shown;
    QObject::connect(bench.form->ProgressBar1, &QProgressBar::valueChanged, bench.form.get(), [&](int value) {
        if (transcoding) shown << value;
    });

    bench.Save(bench / "out.mp2");

    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.mp2"));
    QCOMPARE(shown, (QList<int>{0, 10, 55, 100}));
}

void WorkTest::stopSignalEndsWorkAndProgram_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("stage");  // empty: the window is idle
    QTest::newRow("SIGTERM, idle") << SIGTERM << ""
                                   << "";
    QTest::newRow("SIGTERM, converting") << SIGTERM << "out.wav" << kWriting;
    QTest::newRow("SIGHUP, writing the temporary file") << SIGHUP << "out.mp3" << kWritingTemporary;
    QTest::newRow("SIGTERM, encoding") << SIGTERM << "out.mp3" << kTranscoding;
}

// The work stops as on Escape, and the program ends with 128 + the signal's
// number, without writing the settings.
void WorkTest::stopSignalEndsWorkAndProgram() {
    QFETCH(int, signalNumber);
    QFETCH(QString, output);
    QFETCH(QString, stage);
    CatchStopSignals();
    ForgetStopSignal();
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, kLongInputFrames));
    FakeTranscoder fake;
    fake.sleepSeconds = 20;
    bench.InstallFakeTranscoder(fake);
    bench.Open(bench / "in.wav");
    bench.form->RadioButton2->setChecked(true);
    if (!output.isEmpty()) WriteFile(bench / output.toStdString(), "an older file");
    const QStringList before = bench.Listing();
    StatusRecorder recorder(*bench.form);
    QObject guard;
    if (stage.isEmpty()) {
        QTimer::singleShot(0, &guard, [&] { raise(signalNumber); });
    } else {
        WhenStatusBecomes(recorder, stage, [&] { raise(signalNumber); });
        // The command runs from the application's own event loop, as after
        // a click, so that the end of the program can be seen.
        QTimer::singleShot(0, &guard, [&] { bench.Save(bench / output.toStdString()); });
    }
    // Only against a hang: the program should end long before.
    QTimer::singleShot(15000, &guard, [] { QCoreApplication::exit(2); });

    const int exitCode = QCoreApplication::exec();
    ForgetStopSignal();

    QCOMPARE(exitCode, 128 + signalNumber);
    QVERIFY(!Exists(bench.SettingsPath()));
    QCOMPARE(bench.Listing(), before);
    if (!stage.isEmpty()) {
        QCOMPARE(bench.form->LabelStatus->text(), kCancelled);
        QCOMPARE(ReadFile(bench / output.toStdString()), std::string("an older file"));
    }
    QVERIFY(bench.errors.texts.isEmpty());
    // Closing the window now does not write them either.
    bench.form->close();
    QVERIFY(!Exists(bench.SettingsPath()));
}

QTEST_MAIN(WorkTest)
#include "work_test.moc"
