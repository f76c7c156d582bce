// The queue: several files (or a folder) fill it, Save converts them all into
// one folder with the window's settings through the real converter, each
// entry says how its file fared, a failing file fails alone, Escape stops
// after the files in progress or at once, and names that would clash stop
// the queue before it starts.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include "batch_jobs.h"
#include "command_bench.h"
#include "queue_form.h"

namespace {

// The converter's own output for `input` with `options`: what every entry
// of the queue must have written.
std::string ConvertedByTheConverter(const std::string& input, const std::string& output, const QStringList& options) {
    // Runs the built sondrel-convert with the given options, -q, input and output, up to 120 s; on
    // a timeout or nonzero exit it returns a text that no converted file will equal.
    QProcess converter;
    converter.start(
        QStringLiteral(SONDREL_PROGRAM_DIR "/sondrel-convert"),
        options + QStringList{QStringLiteral("-q"), QString::fromStdString(input), QString::fromStdString(output)});
    if (!converter.waitForFinished(120000) || converter.exitCode() != 0) return "the converter failed";
    return ReadFile(output);
}

// One string per list row, in order, such as "a.wav — waiting".
QStringList EntryTexts(const TQueueForm& queue) {
    QStringList texts;
    for (int row = 0; row < queue.ListFiles->count(); ++row) texts << queue.ListFiles->item(row)->text();
    return texts;
}

// A bench whose window starts the converter built beside the tests.
struct QueueBench : CommandBench {
    // Every queue test runs the real converter from the build folder; the trailing "/" is joined
    // to the macro by literal concatenation.
    QueueBench() { form->SetTranscoderFolder(SONDREL_PROGRAM_DIR "/"); }
    TQueueForm& Queue() { return *form->QueueForm; }

    // Clicks Save, answers the queue's dialog with `folder` and `extension`,
    // and waits until the run has ended.
    bool SaveQueueInto(const std::string& folder, const QString& extension) {
        // The answer is queued and the spy made before the click, so the dialog finds its answer
        // and a Finished emitted during the click is still counted.
        dialogs.queueAnswers.push_back(QueueOutput{QString::fromStdString(folder), extension});
        QSignalSpy finished(form->QueueForm, &TQueueForm::Finished);
        form->ButtonSave->click();
        return finished.wait(120000);
    }
};

}  // namespace

class QueueCommandTest : public QObject {
    Q_OBJECT

private slots:
    void droppedFolderIsConvertedAndAFailingFileFailsAlone();
    void openPathsFillTheQueueOrOpenOneFile();
    void escapeStopsTheQueue_data();
    void escapeStopsTheQueue();
    void clashingNamesStopTheQueueBeforeItStarts();
};

// The folder mixes a lower- and an upper-case .wav, a .wav holding text, a .wav in a subfolder and
// a .txt; the queue takes the four .wav files, subfolder included, in the order checked below.
void QueueCommandTest::droppedFolderIsConvertedAndAFailingFileFailsAlone() {
    QueueBench bench;
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("in/sub"));
    WriteFile(bench / "in/a.wav", ToneWave(44100, 44100));
    WriteFile(bench / "in/b.WAV", ToneWave(48000, 30000));
    WriteFile(bench / "in/bad.wav", "This is no audio at all, only some text long enough to be read.\n");
    WriteFile(bench / "in/sub/c.wav", ToneWave(22050, 20000));
    WriteFile(bench / "in/notes.txt", "not for the queue");

    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(bench / "in"))});
    const DropResult drop = DropOnto(*bench.form, bench.form->EditLR, folder);
    QVERIFY(drop.entered && drop.dropped);
    // Retried because the queue is filled after the drop is handled.
    QTRY_COMPARE(bench.Queue().FileNames().size(), 4);
    QCOMPARE(EntryTexts(bench.Queue()), (QStringList{"a.wav \u2014 waiting", "b.WAV \u2014 waiting",
                                                     "bad.wav \u2014 waiting", "c.wav \u2014 waiting"}));
    QVERIFY(bench.Queue().isVisible());
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: 4 files in the queue"));

    // Normalised to 90 %, resampled to 32000 Hz, and from 23.976 to 25 fps
    // (a fresh window's frame rates).
    bench.form->CheckVolume->setChecked(true);
    // setChecked emits no clicked signal, so the click handler is called directly.
    bench.form->CheckVolumeClick();
    bench.form->CheckSampling->setChecked(true);
    bench.form->CheckSamplingClick();
    bench.form->ComboBoxSampling->setEditText(QStringLiteral("32000"));
    QVERIFY(bench.SaveQueueInto(bench / "out", QStringLiteral("wav")));

    // Frame conversion is on in a fresh window without the test touching it.
    QVERIFY(bench.form->CheckFrame->isChecked());
    // The same settings as the window: -n with EditLR's percentage, -s 32000, -f from 23.976 to 25
    // fps.
    const QStringList options{"-n", bench.form->EditLR->text(), "-s", "32000", "-f", "23.976:25"};
    // Each good file is converted again straight into direct-<name>.wav and must match the queue's
    // output byte for byte; b.WAV's output is named b.wav from the dialog's extension.
    for (const std::string name : {"a", "b", "c"}) {
        const std::string input = name == "c" ? "in/sub/c.wav" : name == "b" ? "in/b.WAV" : "in/a.wav";
        QCOMPARE(ReadFile(bench / ("out/" + name + ".wav")),
                 ConvertedByTheConverter(bench / input, bench / ("direct-" + name + ".wav"), options));
    }
    // Exactly three files, hidden ones counted: nothing written for bad.wav and nothing left over.
    QCOMPARE(QDir(QString::fromStdString(bench / "out")).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"a.wav", "b.wav", "c.wav"}));
    const QStringList texts = EntryTexts(bench.Queue());
    QCOMPARE(texts.at(0), QStringLiteral("a.wav \u2014 done"));
    // The failure reason after the prefix must be non-empty and must not name the converter
    // program.
    QVERIFY2(texts.at(2).startsWith(QStringLiteral("bad.wav \u2014 failed: ")) &&
                 texts.at(2).size() > QStringLiteral("bad.wav \u2014 failed: ").size(),
             qPrintable(texts.at(2)));
    QVERIFY(!texts.at(2).contains(QStringLiteral("sondrel-convert")));
    QCOMPARE(bench.Queue().Summary(), QStringLiteral("3 of 4 files converted into '%1', 1 failed: 'bad.wav'.")
                                          .arg(QString::fromStdString(bench / "out")));
    QCOMPARE(bench.Queue().LabelSummary->text(), bench.Queue().Summary());
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: 3 of 4 converted, 1 failed"));
    // After the run the folder button shows and Save can be clicked again.
    QVERIFY(bench.form->ButtonShowFolder->isVisible());
    QVERIFY(bench.form->ButtonSave->isEnabled());
    QVERIFY(bench.errors.texts.isEmpty());
}

// Several names from the Open dialog or the program's arguments fill the
// queue and Save then asks for a folder; one name is today's Open.
void QueueCommandTest::openPathsFillTheQueueOrOpenOneFile() {
    QueueBench bench;
    WriteFile(bench / "one.wav", ToneWave(44100, 100));
    WriteFile(bench / "two.wav", ToneWave(32000, 100));
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("empty"));

    // Two names chosen in the Open dialog go into the queue rather than becoming the input.
    bench.dialogs.openManyAnswers.push_back(
        {QString::fromStdString(bench / "one.wav"), QString::fromStdString(bench / "two.wav")});
    bench.form->ButtonOpen->click();
    QCOMPARE(bench.Queue().FileNames(),
             (QStringList{QString::fromStdString(bench / "one.wav"), QString::fromStdString(bench / "two.wav")}));
    // Delete removes the chosen entry.
    bench.Queue().ListFiles->setCurrentRow(0);
    QTest::keyClick(bench.Queue().ListFiles, Qt::Key_Delete);
    QCOMPARE(bench.Queue().FileNames(), QStringList{QString::fromStdString(bench / "two.wav")});
    // Save asks for the queue's folder, not for a file name; cancelled, nothing runs.
    bench.form->ButtonSave->click();
    // No queue answer is queued, so the queue dialog is counted once and the save dialog not at
    // all.
    QCOMPARE(bench.dialogs.queueCalls, 1);
    QCOMPARE(bench.dialogs.saveCalls, 0);
    QVERIFY(!bench.Queue().IsRunning());

    // One file: the Open of old, the queue emptied and out of the way.
    bench.Open(bench / "one.wav");
    QCOMPARE(bench.form->inputFileName, bench / "one.wav");
    QVERIFY(bench.Queue().IsEmpty());
    QVERIFY(!bench.Queue().isVisible());
    // With the queue empty, Save asks for a file name again and the queue dialog count stays at 1.
    bench.Save(std::nullopt);
    QCOMPARE(bench.dialogs.saveCalls, 1);
    QCOMPARE(bench.dialogs.queueCalls, 1);

    bench.form->FormOpenArguments(
        {QString::fromStdString(bench / "two.wav"), QString::fromStdString(bench / "one.wav")});
    QCOMPARE(bench.Queue().FileNames().size(), 2);

    // A folder without audio or video files.
    bench.Queue().ButtonClearClick();
    // A folder holding no audio or video files leaves the queue empty and reports through the
    // status line.
    bench.form->FormOpenArguments({QString::fromStdString(bench / "empty")});
    QVERIFY(bench.Queue().IsEmpty());
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Error: No audio or video files found!"));
}

// The number of Escape presses per row; 0 stands for closing the main window instead.
void QueueCommandTest::escapeStopsTheQueue_data() {
    QTest::addColumn<int>("escapes");
    QTest::newRow("once, on the main window: after the files in progress") << 1;
    QTest::newRow("twice, on the queue: at once") << 2;
    QTest::newRow("closing the window: at once") << 0;
}

void QueueCommandTest::escapeStopsTheQueue() {
    QFETCH(int, escapes);
    QueueBench bench;
    // Six files of 20 s each keep the run going long enough to be stopped mid-way.
    constexpr int kFiles = 6;
    QStringList inputs;
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("out"));
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "take" + std::to_string(i);
        WriteFile(bench / (name + ".wav"), ToneWave(44100, 20 * 44100));
        // An older output is written beforehand for each file, so the checks can tell which
        // outputs were replaced and which were left alone.
        WriteFile(bench / ("out/" + name + ".wav"), "an older output");
        inputs << QString::fromStdString(bench / (name + ".wav"));
    }
    bench.form->FormOpenArguments(inputs);
    bench.dialogs.queueAnswers.push_back(QueueOutput{QString::fromStdString(bench / "out"), QStringLiteral("wav")});
    QSignalSpy finished(bench.form->QueueForm, &TQueueForm::Finished);
    bench.form->ButtonSave->click();
    QVERIFY(bench.Queue().IsRunning());
    if (escapes == 0) {
        bench.form->close();
    } else if (escapes == 1) {
        QTest::keyClick(bench.form.get(), Qt::Key_Escape);
    } else {
        // Where the keys go when the queue's list has the focus.
        QTest::keyClick(bench.Queue().ListFiles, Qt::Key_Escape);
        QTest::keyClick(bench.Queue().ListFiles, Qt::Key_Escape);
    }
    // count() covers a Finished already emitted during the stop; otherwise wait for it.
    QVERIFY(finished.count() == 1 || finished.wait(120000));

    // The files in progress when stopped; one Escape lets them finish, the other rows convert
    // none. With 4 jobs and one Escape, take0 to take3 are done and take4 and take5 not converted;
    // with two Escapes take0 to take3 read stopped.
    const int started = std::min(DefaultJobCount(), kFiles);
    const int converted = escapes == 1 ? started : 0;
    const QStringList texts = EntryTexts(bench.Queue());
    for (int i = 0; i < kFiles; ++i) {
        const std::string output = bench / ("out/take" + std::to_string(i) + ".wav");
        const QString name = QStringLiteral("take%1.wav \u2014 ").arg(i);
        if (i < converted) {
            QCOMPARE(texts.at(i), name + QStringLiteral("done"));
            QVERIFY(ReadFile(output) != "an older output");
        } else {
            QCOMPARE(texts.at(i), name + (i < started ? QStringLiteral("stopped") : QStringLiteral("not converted")));
            QCOMPARE(ReadFile(output), std::string("an older output"));
        }
    }
    // Nothing half-written is left beside the outputs.
    QCOMPARE(QDir(QString::fromStdString(bench / "out")).entryList(QDir::Files | QDir::Hidden).size(), kFiles);
    // For the 4-job example with one Escape: "Stopped: 4 of 6 files converted into '<out>', 2 not
    // converted."
    QCOMPARE(bench.Queue().Summary(), QStringLiteral("Stopped: %1 of 6 files converted into '%2', %3 not converted.")
                                          .arg(converted)
                                          .arg(QString::fromStdString(bench / "out"))
                                          .arg(kFiles - converted));
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: Stopped: %1 of 6 converted").arg(converted));
}

// Two inputs named take.wav in different folders would both be written as out/take.mp3.
void QueueCommandTest::clashingNamesStopTheQueueBeforeItStarts() {
    QueueBench bench;
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("x"));
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("y"));
    WriteFile(bench / "x/take.wav", ToneWave(44100, 100));
    WriteFile(bench / "y/take.wav", ToneWave(44100, 100));
    bench.form->FormOpenArguments(
        {QString::fromStdString(bench / "x/take.wav"), QString::fromStdString(bench / "y/take.wav")});
    // A listing taken before Save, to show afterwards that nothing was written or created, not
    // even the out folder.
    const QStringList before = bench.Listing();

    bench.dialogs.queueAnswers.push_back(QueueOutput{QString::fromStdString(bench / "out"), QStringLiteral("mp3")});
    bench.form->ButtonSave->click();

    QVERIFY(!bench.Queue().IsRunning());
    // One error naming both inputs and the output they share.
    QCOMPARE(
        bench.errors.texts,
        QStringList{QStringLiteral("The queue was not started:\n'%1' and '%2' would both be written to '%3'")
                        .arg(QString::fromStdString(bench / "x/take.wav"), QString::fromStdString(bench / "y/take.wav"),
                             QString::fromStdString(bench / "out/take.mp3"))});
    QCOMPARE(bench.Listing(), before);
    // Both entries are left waiting, as the queue never started.
    QCOMPARE(EntryTexts(bench.Queue()), (QStringList{"take.wav \u2014 waiting", "take.wav \u2014 waiting"}));
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(QueueCommandTest)
#include "queue_test.moc"
