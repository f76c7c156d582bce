// The wait for the transcoder: the command buttons are disabled exactly for
// it, the window takes input meanwhile without keeping a processor busy,
// and a close asked for during it writes the settings at once while the
// program ends only after the Save command has finished.
#include <sys/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "command_bench.h"

namespace {

const QString kTranscoding = QStringLiteral("Status: Transcoding file...");

// A bench with an opened 44.1 kHz input and a fake transcoder that sleeps.
struct WaitBench : CommandBench {
    explicit WaitBench(double sleepSeconds) {
        WriteFile(*this / "in.wav", ToneWave(44100, 4410));
        FakeTranscoder fake;
        fake.sleepSeconds = sleepSeconds;
        InstallFakeTranscoder(fake);
        Open(*this / "in.wav");
    }
};

// Runs `action` from the window's event loop once the Save command has said
// it transcodes: the first events handled after that are those of the wait.
void DuringTheWait(StatusRecorder& recorder, std::function<void()> action) {
    recorder.onChange = [action](const QString& text) {
        if (text == kTranscoding) QTimer::singleShot(0, action);
    };
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

class TranscoderWaitTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsAreDisabledExactlyDuringTheWait_data();
    void buttonsAreDisabledExactlyDuringTheWait();
    void windowTakesInputWithoutBusyWaiting();
    void closeDuringTheWaitEndsAfterTheSave();
};

void TranscoderWaitTest::buttonsAreDisabledExactlyDuringTheWait_data() {
    QTest::addColumn<int>("exitCode");
    QTest::newRow("transcoder succeeds") << 0;
    QTest::newRow("transcoder fails") << 3;
}

void TranscoderWaitTest::buttonsAreDisabledExactlyDuringTheWait() {
    QFETCH(int, exitCode);
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, 4410));
    FakeTranscoder fake;
    fake.sleepSeconds = 0.5;
    fake.exitCode = exitCode;
    bench.InstallFakeTranscoder(fake);
    bench.Open(bench / "in.wav");
    StatusRecorder recorder(*bench.form);
    bool looked = false;
    bool openEnabled = true;
    bool saveEnabled = true;
    bool temporaryFileThere = false;
    DuringTheWait(recorder, [&] {
        looked = true;
        openEnabled = bench.form->ButtonOpen->isEnabled();
        saveEnabled = bench.form->ButtonSave->isEnabled();
        temporaryFileThere = Exists(bench / "Brolix.Tmp");
    });

    bench.Save(bench / "out.mp2");

    QVERIFY(looked);
    QVERIFY(temporaryFileThere);
    QVERIFY(!openEnabled);
    QVERIFY(!saveEnabled);
    // Before the transcoder starts and once it has ended, both take clicks.
    QVERIFY(!recorder.changes.empty());
    for (const StatusChange& change : recorder.changes) {
        QVERIFY2(change.openEnabled && change.saveEnabled, qPrintable(change.text));
    }
    QVERIFY(bench.form->ButtonOpen->isEnabled());
    QVERIFY(bench.form->ButtonSave->isEnabled());
    QVERIFY(!Exists(bench / "Brolix.Tmp"));
}

void TranscoderWaitTest::windowTakesInputWithoutBusyWaiting() {
    WaitBench bench(1.5);
    QVERIFY(bench.form->CheckFrame->isChecked());
    StatusRecorder recorder(*bench.form);
    QElapsedTimer wall;
    double processorAtStart = 0;
    bool clicked = false;
    bool frameBoxesEnabled = true;
    bool temporaryFileThere = false;
    recorder.onChange = [&](const QString& text) {
        if (text != kTranscoding) return;
        wall.start();
        processorAtStart = ProcessorSeconds();
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(bench.form->CheckFrame, Qt::LeftButton);
            clicked = true;
            frameBoxesEnabled =
                bench.form->ComboBoxFrameInput->isEnabled() || bench.form->ComboBoxFrameOutput->isEnabled();
            temporaryFileThere = Exists(bench / "Brolix.Tmp");
        });
    };

    bench.Save(bench / "out.mp3");
    const double processor = ProcessorSeconds() - processorAtStart;
    const double elapsed = wall.elapsed() / 1000.0;

    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.mp3"));
    // The click came while the transcoder still ran, and the enabling rule
    // answered it at once.
    QVERIFY(clicked);
    QVERIFY(temporaryFileThere);
    QVERIFY(!bench.form->CheckFrame->isChecked());
    QVERIFY(!frameBoxesEnabled);
    // The wait slept: far less processor time than the time it lasted.
    QVERIFY2(elapsed >= 1.0, qPrintable(QString::number(elapsed)));
    QVERIFY2(processor < 0.3 * elapsed,
             qPrintable(QStringLiteral("%1 s of processor time in %2 s").arg(processor).arg(elapsed)));
}

void TranscoderWaitTest::closeDuringTheWaitEndsAfterTheSave() {
    WaitBench bench(1.0);
    StatusRecorder recorder(*bench.form);
    std::optional<std::string> settingsDuringWait;
    bool stillWaiting = false;
    DuringTheWait(recorder, [&] {
        bench.form->EditLR->setText(QStringLiteral("77"));
        bench.form->close();
        // The settings are written at once, while the transcoder still runs.
        settingsDuringWait = SettingsValue(bench.SettingsPath(), "NormalisationLeft");
        // The window's events are still handled while the transcoder runs.
        QTimer::singleShot(
            0, [&] { stillWaiting = Exists(bench / "Brolix.Tmp") && !bench.form->ButtonSave->isEnabled(); });
    });
    bool saveReturned = false;
    QString statusWhenSaveReturned;
    bool temporaryFileLeftWhenSaveReturned = true;
    bool quitAfterSave = false;
    QObject guard;
    connect(qApp, &QCoreApplication::aboutToQuit, &guard, [&] { quitAfterSave = saveReturned; });
    // The command runs from the application's own event loop, as after a
    // click, so that the end of the program can be seen.
    QTimer::singleShot(0, &guard, [&] {
        bench.Save(bench / "out.mp3");
        saveReturned = true;
        statusWhenSaveReturned = bench.form->LabelStatus->text();
        temporaryFileLeftWhenSaveReturned = Exists(bench / "Brolix.Tmp");
    });
    // Only against a hang: the program should end long before.
    QTimer::singleShot(20000, &guard, [] { QCoreApplication::exit(2); });

    const int exitCode = QCoreApplication::exec();

    QCOMPARE(exitCode, 0);
    QVERIFY(stillWaiting);
    QCOMPARE(settingsDuringWait, std::optional<std::string>("77"));
    QVERIFY(saveReturned);
    QVERIFY(quitAfterSave);
    QCOMPARE(statusWhenSaveReturned, WrittenStatus("out.mp3"));
    QVERIFY(!temporaryFileLeftWhenSaveReturned);
    QCOMPARE(ReadFile(bench / "out.mp3"), std::string("encoded"));
    QVERIFY(!bench.form->isVisible());
    QVERIFY(bench.errors.texts.isEmpty());
}

QTEST_MAIN(TranscoderWaitTest)
#include "wait_test.moc"
