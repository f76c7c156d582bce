// The Open command: the chosen name becomes the input whatever the file
// holds, and a WAV header's sample rate is shown in Label6. A file dropped
// onto the window is opened the same way.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "command_bench.h"
#include "io/audio_input.h"
#include "track_description.h"

namespace {
// The caption a fresh window shows before any header has been read; it differs in form from the
// "Input Rate:    N Hz" captions written after a WAV opens, so comparing against it shows that
// Label6 was never rewritten.
const QString kStartCaption = QStringLiteral("Input rate: ");
}

// Each private slot is a Qt Test function run in turn; a slot ending in _data supplies named rows,
// and the slot of the same name then runs once per row, reading its columns with QFETCH.
class OpenCommandTest : public QObject {
    Q_OBJECT

private slots:
    void cancelKeepsTheInput();
    void showsTheRateOfAWaveHeader_data();
    void showsTheRateOfAWaveHeader();
    void notAWaveFileShowsNothing();
    void unreadableFileStillBecomesTheInput_data();
    void unreadableFileStillBecomesTheInput();
    void droppedFileIsOpened_data();
    void droppedFileIsOpened();
    void dropsOfAnythingElseAreRefused_data();
    void dropsOfAnythingElseAreRefused();
    void dropsWhileTheTranscoderRunsAreRefused();
    void fileNamesGivenToTheProgramAreOpened_data();
    void fileNamesGivenToTheProgramAreOpened();
    void filmWithSeveralTracksAsksWhichOne_data();
    void filmWithSeveralTracksAsksWhichOne();
};

// Opening in.wav first gives the cancel something to keep; Open with std::nullopt answers the
// dialog with no file.
void OpenCommandTest::cancelKeepsTheInput() {
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, 10));
    bench.Open(bench / "in.wav");
    // The status is set by hand so the test can see that even a cancelled Open resets it to the
    // bare "Status:".
    bench.form->LabelStatus->setText(QStringLiteral("Status: File written!"));

    bench.Open(std::nullopt);

    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.form->inputFileName, bench / "in.wav");
    QCOMPARE(bench.form->Label6->text(), QStringLiteral("Input Rate:    44100 Hz"));
    QVERIFY(bench.errors.texts.isEmpty());
}

// Each row pairs the raw bytes written as input.wav with the Label6 caption expected after opening
// them.
void OpenCommandTest::showsTheRateOfAWaveHeader_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("caption");
    const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };

    QTest::newRow("44100, canonical") << bytes(ToneWave(44100, 100)) << "Input Rate:    44100 Hz";
    // Overwriting the first four bytes (the "RIFF" marker) with "JUNK" still yields 22050 Hz, so
    // that marker is not checked; "WAVEfmt" at byte 8 is.
    std::string noRiff = ToneWave(22050, 4);
    noRiff.replace(0, 4, "JUNK");
    QTest::newRow("no RIFF, WAVEfmt at byte 8") << bytes(noRiff) << "Input Rate:    22050 Hz";
    // Only the first 44 bytes are looked at: a bare header will do.
    QTest::newRow("top bit set") << bytes(WaveHeaderBytes(INT32_MIN, 0)) << "Input Rate:    -2147483648 Hz";
    // The rate is shown as a signed 32-bit value, so -44100 keeps its sign, as INT32_MIN does in
    // the row above.
    QTest::newRow("negative") << bytes(WaveHeaderBytes(-44100, 0)) << "Input Rate:    -44100 Hz";
    // Byte 15 is the blank ending "fmt " (bytes 12 to 15) and byte 22 the channel count; with both
    // changed the caption still reads 8000 Hz.
    std::string oddFormat = WaveHeaderBytes(8000, 0);
    oddFormat[15] = 'X';  // no blank after "fmt"
    oddFormat[22] = 6;    // six channels
    QTest::newRow("only WAVEfmt is tested") << bytes(oddFormat) << "Input Rate:    8000 Hz";
}

// Every row must leave the file as the input, the status bare and no error box, whatever caption
// it expects.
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

// notes.txt is longer than 44 bytes, so reading a header from it succeeds but finds no "WAVEfmt";
// the name still becomes the input while Label6 keeps the 48000 Hz caption from in.wav.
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

// Rows choose whether a 32000 Hz WAV is opened first, whether short.wav is written at all, its
// bytes, and the one error text expected.
void OpenCommandTest::unreadableFileStillBecomesTheInput_data() {
    QTest::addColumn<bool>("openWaveBefore");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // 43 bytes of a real header: one byte short.
    const QByteArray shortHeader = QByteArray::fromStdString(WaveHeaderBytes(44100, 0).substr(0, 43));
    // A header one byte short gives "Read beyond end of file.", a file that is not there gives
    // "File not found."; each is run with and without an earlier WAV so the caption is checked
    // both ways.
    QTest::newRow("43 bytes") << false << true << shortHeader << "Read beyond end of file.";
    QTest::newRow("43 bytes after a WAV") << true << true << shortHeader << "Read beyond end of file.";
    QTest::newRow("missing") << false << false << QByteArray() << "File not found.";
    QTest::newRow("missing after a WAV") << true << false << QByteArray() << "File not found.";
}

// A failed read still makes short.wav the input; only the caption is left as it was.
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
    // Captured before the failing Open so the check below shows Label6 was not touched by it.
    const QString captionBefore = bench.form->Label6->text();
    if (create) WriteFile(bench / "short.wav", bytes.toStdString());

    bench.Open(bench / "short.wav");

    QCOMPARE(bench.errors.texts, QStringList{error});
    QCOMPARE(bench.form->inputFileName, bench / "short.wav");
    QCOMPARE(bench.form->Label6->text(), captionBefore);
    // Pins the kept caption down: 32000 Hz from in.wav, or kStartCaption when nothing was opened
    // before.
    QCOMPARE(bench.form->Label6->text(), openWaveBefore ? QStringLiteral("Input Rate:    32000 Hz") : kStartCaption);
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
}

// Rows name the widget, by objectName, that receives the drop, the file dropped from drop/, and
// the expected caption and error texts; the text file and the absent gone.wav keep the 8000 Hz
// caption of first.wav.
void OpenCommandTest::droppedFileIsOpened_data() {
    QTest::addColumn<QString>("over");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("errors");
    const QString rate = QStringLiteral("Input Rate:    22050 Hz");
    QTest::newRow("over the percentage box") << "EditLR"
                                             << "in.wav" << rate << QStringList();
    QTest::newRow("over a combo box") << "ComboBoxBitrate"
                                      << "in.wav" << rate << QStringList();
    QTest::newRow("over the rate label") << "Label6"
                                         << "in.wav" << rate << QStringList();
    QTest::newRow("over the progress bar") << "ProgressBar1"
                                           << "in.wav" << rate << QStringList();
    QTest::newRow("a text file") << "EditR"
                                 << "notes.txt"
                                 << "Input Rate:    8000 Hz" << QStringList();
    QTest::newRow("a file that is gone") << "EditLR"
                                         << "gone.wav"
                                         << "Input Rate:    8000 Hz" << QStringList{"File not found."};
}

// Anywhere on the window, a dropped file becomes the input exactly as if
// Open had chosen it; no box takes its name as text.
void OpenCommandTest::droppedFileIsOpened() {
    QFETCH(QString, over);
    QFETCH(QString, file);
    QFETCH(QString, caption);
    QFETCH(QStringList, errors);
    CommandBench bench;
    // A drop/ subfolder separates the dropped files from first.wav, so the last check can tell
    // which folder the next Open starts in.
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("drop"));
    WriteFile(bench / "first.wav", ToneWave(8000, 10));
    WriteFile(bench / "drop/in.wav", ToneWave(22050, 10));
    WriteFile(bench / "drop/notes.txt", "These are some plain notes, long enough to fill a header.\n");
    bench.Open(bench / "first.wav");
    // Set by hand so the drop must be seen to reset it to "Status:".
    bench.form->LabelStatus->setText(QStringLiteral("Status: File written!"));
    // QVERIFY fails the row if no widget has that objectName.
    QWidget* target = bench.form->findChild<QWidget*>(over);
    QVERIFY(target);
    // The two edits' texts and the combo's current text joined, to show afterwards that none of
    // them took the dropped name.
    const QString lineEditText =
        bench.form->EditLR->text() + bench.form->EditR->text() + bench.form->ComboBoxBitrate->currentText();

    // DropResult tells whether the drag was accepted on entering and whether the drop itself was
    // accepted.
    const DropResult result = DropFileOnto(*bench.form, target, bench / ("drop/" + file.toStdString()));

    QVERIFY(result.entered);
    QVERIFY(result.dropped);
    // QTRY_COMPARE keeps processing events and retrying until the name matches or the timeout
    // ends, since the opening can follow the drop through the event loop.
    QTRY_COMPARE(bench.form->inputFileName, bench / ("drop/" + file.toStdString()));
    QCOMPARE(bench.form->Label6->text(), caption);
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.errors.texts, errors);
    QCOMPARE(bench.form->EditLR->text() + bench.form->EditR->text() + bench.form->ComboBoxBitrate->currentText(),
             lineEditText);
    // The next Open starts in the dropped file's folder.
    bench.Open(std::nullopt);
    // Cancelling the dialog is enough: the folder it was asked to start in is recorded even though
    // no file is chosen.
    QCOMPARE(bench.dialogs.openStartFolder, QString::fromStdString(bench / "drop"));
}

// Two drags that carry no local file: a web URL, and the input's path given only as text.
void OpenCommandTest::dropsOfAnythingElseAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a web address") << "web";
    QTest::newRow("plain text") << "text";
}

void OpenCommandTest::dropsOfAnythingElseAreRefused() {
    QFETCH(QString, kind);
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(44100, 10));
    bench.Open(bench / "in.wav");
    QMimeData data;
    if (kind == QLatin1String("web")) data.setUrls({QUrl(QStringLiteral("https://example.org/in.wav"))});
    if (kind == QLatin1String("text")) data.setText(QString::fromStdString(bench / "in.wav"));

    // Dropped on EditLR, which holds text, to show that neither kind is pasted into it.
    const DropResult result = DropOnto(*bench.form, bench.form->EditLR, data);
    // Lets any queued handling of the drop run before the checks.
    QCoreApplication::processEvents();

    QVERIFY(!result.entered);
    QVERIFY(!result.dropped);
    QCOMPARE(bench.form->inputFileName, bench / "in.wav");
    // EditLR still holds 90, so the path given as text was not taken into it.
    QCOMPARE(bench.form->EditLR->text(), QStringLiteral("90"));
    QVERIFY(bench.errors.texts.isEmpty());
}

// Open is disabled while the transcoder runs, and so are drops.
void OpenCommandTest::dropsWhileTheTranscoderRunsAreRefused() {
    CommandBench bench;
    // 4410 samples rather than the 10 used elsewhere make a longer input for the transcoding run.
    WriteFile(bench / "in.wav", ToneWave(44100, 4410));
    WriteFile(bench / "other.wav", ToneWave(22050, 10));
    FakeTranscoder fake;
    fake.sleepSeconds = 0.5;
    bench.InstallFakeTranscoder(fake);
    bench.Open(bench / "in.wav");
    StatusRecorder recorder(*bench.form);
    // Starts as true, true so that, if the drop never happens, the checks for false fail instead
    // of passing.
    DropResult result{true, true};
    // Each status change reaches this handler; only at "Transcoding file..." is a zero-time timer
    // queued, so the drop runs from the event loop after the status update returns, while
    // transcoding is under way.
    recorder.onChange = [&](const QString& text) {
        if (text != QLatin1String("Status: Transcoding file...")) return;
        QTimer::singleShot(0,
                           [&] { result = DropFileOnto(*bench.form, bench.form->ProgressBar1, bench / "other.wav"); });
    };

    bench.Save(bench / "out.mp3");
    // Runs the queued drop if it has not run yet.
    QCoreApplication::processEvents();

    // The written status shows the save finished despite the drop.
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.mp3"));
    QVERIFY(!result.entered);
    QVERIFY(!result.dropped);
    QCOMPARE(bench.form->inputFileName, bench / "in.wav");
}

// FOLDER stands in the rows for the bench folder and is replaced at run time; the third row is a
// file URL with the space written as %20.
void OpenCommandTest::fileNamesGivenToTheProgramAreOpened_data() {
    QTest::addColumn<QString>("given");
    QTest::newRow("full name") << "FOLDER/in put.wav";
    QTest::newRow("relative to the start folder") << "in put.wav";
    QTest::newRow("address from the desktop") << "file://FOLDER/in%20put.wav";
}

void OpenCommandTest::fileNamesGivenToTheProgramAreOpened() {
    QFETCH(QString, given);
    CommandBench bench;
    WriteFile(bench / "in put.wav", ToneWave(32000, 10));
    // chopped(1) removes the folder's trailing separator, so "FOLDER/in put.wav" becomes one path
    // with a single slash.
    const QString folder = QString::fromStdString(bench.Folder()).chopped(1);
    const QString previous = QDir::currentPath();
    // The relative row resolves against the current directory, so it is switched to the bench
    // folder and restored at once after opening.
    QDir::setCurrent(folder);
    bench.form->FormOpenArguments({given.replace(QStringLiteral("FOLDER"), folder)});
    QDir::setCurrent(previous);
    QCOMPARE(bench.form->inputFileName, bench / "in put.wav");
    QCOMPARE(bench.form->Label6->text(), QStringLiteral("Input Rate:    32000 Hz"));
    // Names given to the program open directly, without the Open dialog.
    QCOMPARE(bench.dialogs.openCalls, 0);

    // A name that is not there fails as the Open command's does.
    bench.form->FormOpenArguments({QString::fromStdString(bench / "missing.wav")});
    QCOMPARE(bench.form->inputFileName, bench / "missing.wav");
    QCOMPARE(bench.errors.texts, QStringList{"File not found."});
}

// A film of two tracks (440 Hz at 48 kHz, then 660 Hz at 32 kHz, the second
// marked default), or one of the first alone, made by the ffmpeg tool.
bool MakeFilm(const std::string& fileName, bool twoTracks) {
    // -nostdin keeps ffmpeg from reading the terminal, -v error silences all but errors, -y
    // overwrites; the lavfi sine source makes one second of 440 Hz at 48000 Hz.
    QStringList arguments = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=1"};
    // The second input becomes a second audio stream; "-disposition:a:0 0" clears the default mark
    // on the first so only the second is default, and the second gets language fre.
    if (twoTracks)
        arguments << QStringList{"-f",
                                 "lavfi",
                                 "-i",
                                 "sine=f=660:r=32000:d=1",
                                 "-map",
                                 "0:a",
                                 "-map",
                                 "1:a",
                                 "-metadata:s:a:1",
                                 "language=fre",
                                 "-disposition:a:0",
                                 "0",
                                 "-disposition:a:1",
                                 "default"};
    // Both streams are encoded as FLAC; the container follows the output name's extension.
    arguments << QStringList{"-c:a", "flac", QString::fromStdString(fileName)};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // True only when ffmpeg ends within 60 s, normally and with code 0; if it cannot be started,
    // waitForFinished returns false.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Rows give the dialog's answer as a 0-based index (empty means cancelled), the caption, and the
// track number expected in inputOptions: 1-based when a film has two tracks, 0 when there is one.
void OpenCommandTest::filmWithSeveralTracksAsksWhichOne_data() {
    QTest::addColumn<bool>("twoTracks");
    QTest::addColumn<std::optional<int>>("answer");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("track");
    QTest::newRow("the first, not the default") << true << std::optional<int>(0) << "Input Rate:    48000 Hz" << 1;
    QTest::newRow("the default one") << true << std::optional<int>(1) << "Input Rate:    32000 Hz" << 2;
    QTest::newRow("cancelled: the default one") << true << std::optional<int>() << "Input Rate:    32000 Hz" << 2;
    QTest::newRow("one track: no question") << false << std::optional<int>() << "Input Rate:    48000 Hz" << 0;
}

// The question lists the tracks as the converter's --info names them, the
// default one chosen at first; the rate shown and the Save's input are
// those of the chosen track.
void OpenCommandTest::filmWithSeveralTracksAsksWhichOne() {
    QFETCH(bool, twoTracks);
    QFETCH(std::optional<int>, answer);
    QFETCH(QString, caption);
    QFETCH(int, track);
    CommandBench bench;
    if (!MakeFilm(bench / "film.mkv", twoTracks)) QSKIP("the ffmpeg tool is not there to make the film");
    // Queued before Open so the track question, when asked, gets this answer.
    bench.dialogs.trackAnswers.push_back(answer);
    bench.Open(bench / "film.mkv");
    // On failure the error texts are printed joined by '|'.
    QVERIFY2(bench.errors.texts.isEmpty(), qPrintable(bench.errors.texts.join('|')));
    if (twoTracks) {
        QCOMPARE(bench.dialogs.trackQuestions.size(), 1);
        // The lines of the converter's --info, whatever facts it adds.
        QStringList described;
        for (const AudioTrack& each : ListAudioTracks(bench / "film.mkv")) {
            described << QString::fromStdString(DescribeTrack(each));
        }
        QCOMPARE(bench.dialogs.trackQuestions[0], described);
        QVERIFY(described[0].startsWith(QStringLiteral("1: flac, 1 channel")));
        QVERIFY(described[1].startsWith(QStringLiteral("2: flac, 1 channel")));
        for (const char* fact : {"32000 Hz", "language fre", "default"}) {
            QVERIFY2(described[1].contains(QLatin1String(fact)), fact);
        }
        // 1 is the index of the second track, the one marked default.
        QCOMPARE(bench.dialogs.trackPreselected, 1);
    } else {
        QVERIFY(bench.dialogs.trackQuestions.isEmpty());
    }
    QCOMPARE(bench.form->Label6->text(), caption);
    QCOMPARE(bench.form->inputOptions.track, track);

    // With volume, resampling and frame conversion off, the saved WAV keeps the chosen track's own
    // rate.
    bench.form->CheckVolume->setChecked(false);
    bench.form->CheckSampling->setChecked(false);
    bench.form->CheckFrame->setChecked(false);
    bench.Save(bench / "out.wav");
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.wav"));
    const std::string written = ReadFile(bench / "out.wav");
    QVERIFY(written.size() > 44);
    // "Input Rate:    32000 Hz" splits, empty parts skipped, into "Input", "Rate:", "32000", "Hz",
    // so at(2) is the rate.
    const QString rate = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts).at(2);
    // Bytes 24 to 27 of a canonical WAV header hold the sample rate little-endian; three bytes
    // cover 48000, e.g. 32000 = 0x007D00 is 00, 7D, 00.
    QCOMPARE(static_cast<std::uint8_t>(written[24]) | static_cast<std::uint8_t>(written[25]) << 8 |
                 static_cast<std::uint8_t>(written[26]) << 16,
             rate.toInt());
}

// QTEST_MAIN builds the application object and runs every test slot; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(OpenCommandTest)
#include "open_test.moc"
