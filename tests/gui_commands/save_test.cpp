// The Save command with a fake besweet.exe: refusals, output types and the
// transcoder's arguments, the pass-through case, the status texts on each
// road and after each failure, texts adjusted by the engine.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "TrackbarEx.h"
#include "command_bench.h"

namespace {

using Arguments = std::vector<std::string>;

// Converts each argument in order, so a recorded argument vector can be compared with QCOMPARE
// against a QStringList such as `core + encoder`, and a mismatch prints readable Qt strings.
QStringList Strings(const Arguments& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return list;
}

// The volume group as asked: off, normalise or amplify.
enum class Volume { Off, Normalise, Amplify };

// Off only clears CheckVolume and leaves both radio buttons as they were, so the check box alone
// decides Off. For example, Volume::Amplify checks CheckVolume and RadioButton2, and
// Volume::Normalise checks CheckVolume and RadioButton1.
void SetVolume(TForm1& form, Volume volume) {
    form.CheckVolume->setChecked(volume != Volume::Off);
    if (volume == Volume::Amplify) form.RadioButton2->setChecked(true);
    if (volume == Volume::Normalise) form.RadioButton1->setChecked(true);
}

// No volume, sampling or frame change: encoded output passes the input through.
void SetNoChange(TForm1& form) {
    // All three change switches must be off together. The pass-through tests expect "-input" to
    // name the input itself only in that case.
    SetVolume(form, Volume::Off);
    form.CheckSampling->setChecked(false);
    form.CheckFrame->setChecked(false);
}

// Makes `folder` the current folder until the guard ends.
class CurrentFolder {
public:
    // Stores the current path before switching, so the destructor can restore it. Relative output
    // names such as "./in.wav" then resolve against the bench folder only while the guard lives.
    explicit CurrentFolder(const std::string& folder) : previous_(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(folder));
    }
    ~CurrentFolder() { QDir::setCurrent(previous_); }

private:
    // The working folder at construction. It is restored even if the guarded scope exits early.
    QString previous_;
};

// Takes the addresses the window asks the desktop to open.
class OpenedAddresses : public QObject {
    Q_OBJECT

public:
    // Registers this object for the "file" scheme, so a file URL the window opens through
    // QDesktopServices reaches Take by name and never starts a desktop program. The destructor
    // unregisters the object so no later test calls a destroyed handler.
    OpenedAddresses() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Take"); }
    ~OpenedAddresses() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // The URLs received, in the order they arrived. finishedSaveNamesTheFileAndShowsItsFolder
    // expects exactly one after a single click.
    QList<QUrl> addresses;

public slots:
    // Must stay a slot named exactly "Take", because the handler is looked up by that string in
    // the constructor.
    void Take(const QUrl& address) { addresses << address; }
};

// A bench with a 44.1 kHz input "in.wav" opened and a fake transcoder.
struct OpenedBench : CommandBench {
    // The default of 4410 frames is 0.1 s at 44100 Hz. The file is written before Open so that
    // Open has a WAV to read.
    explicit OpenedBench(std::uint32_t frames = 4410) {
        WriteFile(*this / "in.wav", ToneWave(44100, frames));
        InstallFakeTranscoder();
        Open(*this / "in.wav");
    }
};

}  // namespace

// QtTest runs each private slot as one test. A slot ending in "_data" fills the rows that the
// same-named test reads one by one with QFETCH.
class SaveCommandTest : public QObject {
    Q_OBJECT

private slots:
    void cancelChangesNothing();
    void nameOfTheInputIsRefused_data();
    void nameOfTheInputIsRefused();
    void extensionDecidesTheOutput_data();
    void extensionDecidesTheOutput();
    void bitrateLettersFailForEveryOutput_data();
    void bitrateLettersFailForEveryOutput();
    void badFrameRateFailsWhileTheChangeIsOff_data();
    void badFrameRateFailsWhileTheChangeIsOff();
    void passThroughHandsTheInputOver_data();
    void passThroughHandsTheInputOver();
    void statusTextsOnEachRoad_data();
    void statusTextsOnEachRoad();
    void oldTemporaryFileIsOverwrittenAndDeleted();
    void saveBeforeAnyOpen_data();
    void saveBeforeAnyOpen();
    void passThroughBeforeAnyOpenFailsLikeTheEngine();
    void engineFailureKeepsItsStage_data();
    void engineFailureKeepsItsStage();
    void notAWaveInputStartsNoTranscoder_data();
    void notAWaveInputStartsNoTranscoder();
    void failingTranscoderIsReported_data();
    void failingTranscoderIsReported();
    void adjustedTextsAreShownAndKept_data();
    void adjustedTextsAreShownAndKept();
    void encoderRulesAreCheckedBeforeAnything_data();
    void encoderRulesAreCheckedBeforeAnything();
    void readOnlyEncodedOutputIsRefused();
    void temporaryFileOfAnotherRunIsLeftAlone();
    void transcoderErrorLineIsShown();
    void dialogsStartWhereTheUserWorks();
    void finishedSaveNamesTheFileAndShowsItsFolder();
};

// Save(std::nullopt) chooses no file. The status text is still reset to plain "Status:", replacing
// the old written-file text, but the progress value of 37 and every file are left as they were.
void SaveCommandTest::cancelChangesNothing() {
    OpenedBench bench;
    bench.form->ProgressBar1->setValue(37);
    bench.form->LabelStatus->setText(WrittenStatus("old.wav"));
    const QStringList before = bench.Listing();

    bench.Save(std::nullopt);

    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.form->ProgressBar1->value(), 37);
    QCOMPARE(bench.Listing(), before);
    QCOMPARE(bench.form->inputFileName, bench / "in.wav");
    QVERIFY(!bench.TranscoderRan());
    QVERIFY(bench.errors.texts.isEmpty());
}

// Each row spells the output so that it reaches the input file: letter case, a relative or "./"
// name, an extra slash, or a symbolic link. The last two rows open an input named like the
// temporary file that an encoded save writes beside its output.
void SaveCommandTest::nameOfTheInputIsRefused_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QString>("link");

    QTest::newRow("same name") << "in.wav"
                               << "in.wav" << false << "";
    QTest::newRow("other letter case") << "in.wav"
                                       << "IN.Wav" << false << "";
    QTest::newRow("other letter case, encoded") << "in.mp3"
                                                << "In.MP3" << false << "";
    QTest::newRow("relative name") << "in.wav"
                                   << "in.wav" << true << "";
    QTest::newRow("relative name with ./") << "in.wav"
                                           << "./in.wav" << true << "";
    QTest::newRow("doubled slash") << "in.wav"
                                   << "/in.wav" << false << "";
    QTest::newRow("link to the input") << "in.wav"
                                       << "link.wav" << false << "link.wav";
    QTest::newRow("link to the input, encoded") << "in.wav"
                                                << "link.mp3" << false << "link.mp3";
    // An MP3 or AC3 save into this folder would write "Brolix.Tmp" over the input before
    // transcoding, so the command must refuse the name even though "out.mp3" differs from the
    // input.
    QTest::newRow("temporary file is the input") << "Brolix.Tmp"
                                                 << "out.mp3" << false << "";
    QTest::newRow("temporary file is the input, AC3") << "Brolix.Tmp"
                                                      << "out.ac3" << false << "";
}

void SaveCommandTest::nameOfTheInputIsRefused() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(bool, relative);
    QFETCH(QString, link);
    CommandBench bench;
    const std::string inputName = bench / input.toStdString();
    const std::string inputBytes = ToneWave(44100, 441);
    WriteFile(inputName, inputBytes);
    // A link is made only for rows with a link name. It points at the input, so the output name
    // differs in text but not in file.
    if (!link.isEmpty()) QVERIFY(symlink(inputName.c_str(), (bench / link.toStdString()).c_str()) == 0);
    bench.InstallFakeTranscoder();
    bench.Open(inputName);
    bench.form->ProgressBar1->setValue(37);
    const QStringList before = bench.Listing();

    {
        // The guard is scoped to the Save call alone, so the working folder is back to normal
        // before the assertions run.
        CurrentFolder folder(bench.Folder());
        bench.Save(relative ? output.toStdString() : bench / output.toStdString());
    }

    // A refusal changes only the status text. It leaves the progress value, the folder listing and
    // the input bytes as they were, starts no transcoder, shows no error box and keeps both
    // command buttons enabled.
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Error: Use different name!"));
    QCOMPARE(bench.form->ProgressBar1->value(), 37);
    QCOMPARE(bench.Listing(), before);
    QVERIFY(ReadFile(inputName) == inputBytes);
    QVERIFY(!bench.TranscoderRan());
    QVERIFY(bench.errors.texts.isEmpty());
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());
}

void SaveCommandTest::extensionDecidesTheOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("bitrate");
    // The encoder's arguments; none for WAV output.
    QTest::addColumn<QStringList>("encoder");
    // These rows pin the mode letter to the bitrate: MP3 at 112 gets "-m j" while 128 and 256 get
    // "-m s", and MP2 behaves the same way with "-e" in place of MP3's "-p". AC3 receives only
    // "-b".
    const QStringList lame256 = {"-lame(", "-m", "s", "-p", "-b", "256", ")"};

    QTest::newRow(".mp3") << "out.mp3"
                          << "256" << lame256;
    QTest::newRow(".Mp3") << "out.Mp3"
                          << "256" << lame256;
    QTest::newRow(".MP3") << "out.MP3"
                          << "256" << lame256;
    QTest::newRow("MP3 112") << "out.mp3"
                             << "112" << QStringList{"-lame(", "-m", "j", "-p", "-b", "112", ")"};
    QTest::newRow("MP3 128") << "out.mp3"
                             << "128" << QStringList{"-lame(", "-m", "s", "-p", "-b", "128", ")"};
    QTest::newRow("MP2 112") << "out.mp2"
                             << "112" << QStringList{"-2lame(", "-m", "j", "-e", "-b", "112", ")"};
    QTest::newRow("MP2 128") << "out.Mp2"
                             << "128" << QStringList{"-2lame(", "-m", "s", "-e", "-b", "128", ")"};
    QTest::newRow("AC3 112") << "out.ac3"
                             << "112" << QStringList{"-ac3enc(", "-b", "112", ")"};
    QTest::newRow("AC3 448") << "out.AC3"
                             << "448" << QStringList{"-ac3enc(", "-b", "448", ")"};
    // A blank and an apostrophe in the path must still reach the transcoder as one unchanged
    // "-output" argument.
    QTest::newRow("MP3 in a folder with a blank") << "my folder/song's.mp3"
                                                  << "256" << lame256;
    // From here on, each output keeps no encoder. Only a final extension of .mp3, .mp2 or .ac3, in
    // any letter case, on the last path component selects encoding. Anything else, for example
    // "out.mp4", "out.mp3.x" or a folder named "my.mp3", is written as a WAV under exactly that
    // name.
    QTest::newRow("no extension") << "out"
                                  << "256" << QStringList{};
    QTest::newRow("bare point") << "out."
                                << "256" << QStringList{};
    QTest::newRow(".mp4") << "out.mp4"
                          << "256" << QStringList{};
    QTest::newRow(".wav") << "out.wav"
                          << "256" << QStringList{};
    QTest::newRow(".mp3 inside the name") << "out.mp3.x"
                                          << "256" << QStringList{};
    QTest::newRow("point only in a folder name") << "my.dir/out"
                                                 << "256" << QStringList{};
    QTest::newRow("folder named like MP3 output") << "my.mp3/out"
                                                  << "256" << QStringList{};
}

void SaveCommandTest::extensionDecidesTheOutput() {
    QFETCH(QString, output);
    QFETCH(QString, bitrate);
    QFETCH(QStringList, encoder);
    OpenedBench bench;
    const std::string outputName = bench / output.toStdString();
    QDir().mkpath(QFileInfo(QString::fromStdString(outputName)).path());
    // The temporary file is expected in the output's own folder, not the bench folder. For "my
    // folder/song's.mp3" that is "my folder/Brolix.Tmp".
    const std::string outputFolder = QFileInfo(QString::fromStdString(outputName)).path().toStdString() + "/";
    bench.form->ComboBoxBitrate->setEditText(bitrate);
    const QStringList before = bench.Listing();

    bench.Save(outputName);

    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus(outputName));
    QVERIFY(bench.errors.texts.isEmpty());
    QVERIFY(Exists(outputName));
    if (encoder.isEmpty()) {
        // A WAV file under exactly the chosen name, and nothing else new.
        QVERIFY(!bench.TranscoderRan());
        // "RIFF" as the first four bytes marks a WAV container, so these names were written by the
        // engine itself.
        QCOMPARE(QByteArray::fromStdString(ReadFile(outputName).substr(0, 4)), QByteArray("RIFF"));
    } else {
        // The core section comes first and the encoder section is appended after it. The core
        // reads the temporary WAV and writes to the chosen name.
        const QStringList core = {"-core(",
                                  "-input",
                                  QString::fromStdString(outputFolder + "Brolix.Tmp"),
                                  "-output",
                                  QString::fromStdString(outputName),
                                  ")"};
        QCOMPARE(Strings(bench.TranscoderArguments()), core + encoder);
        // The engine's WAV went to the transcoder and is gone afterwards.
        QCOMPARE(QByteArray::fromStdString(ReadFile(bench.ProgramFolder() + "seen-input").substr(0, 4)),
                 QByteArray("RIFF"));
        // The temporary file must be gone after a successful encode, or the listing comparison
        // below would also fail.
        QVERIFY(!Exists(outputFolder + "Brolix.Tmp"));
    }
    // Besides the output, nothing new is left in the folder.
    const QString relativeOutput = QString::fromStdString(outputName.substr(bench.Folder().size()));
    QStringList listing = bench.Listing();
    // removeIf returns how many entries it dropped, so exactly one entry must belong to the
    // output. The remaining listing then equals the snapshot, which rules out any stray temporary
    // or second output.
    QCOMPARE(listing.removeIf([&](const QString& entry) { return entry.startsWith(relativeOutput + ' '); }),
             qsizetype(1));
    QCOMPARE(listing, before);
}

// The rows include WAV and extension-less outputs, where no bitrate is used, because the bitrate
// field is parsed on every save.
void SaveCommandTest::bitrateLettersFailForEveryOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("WAV") << "out.wav";
    QTest::newRow("no extension") << "out";
    QTest::newRow("MP3") << "out.mp3";
    QTest::newRow("AC3") << "out.ac3";
}

// The parse error comes before any stage. The status only returns to "Status:", the progress stays
// at 37 and nothing is written.
void SaveCommandTest::bitrateLettersFailForEveryOutput() {
    QFETCH(QString, output);
    OpenedBench bench;
    bench.form->ComboBoxBitrate->setEditText(QStringLiteral("abc"));
    bench.form->ProgressBar1->setValue(37);
    const QStringList before = bench.Listing();

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.errors.texts, QStringList{"'abc' is not a valid integer value."});
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.form->ProgressBar1->value(), 37);
    QCOMPARE(bench.Listing(), before);
    QVERIFY(!bench.TranscoderRan());
}

// The frame-rate fields are parsed even with the frame change off. In the "both" row the input
// rate is read first, so 'a' is reported. A decimal comma fails, so "23,976" is refused while "25"
// passes.
void SaveCommandTest::badFrameRateFailsWhileTheChangeIsOff_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("inputFps");
    QTest::addColumn<QString>("outputFps");
    QTest::addColumn<QString>("error");
    QTest::newRow("input rate, WAV") << "out.wav"
                                     << "2x5"
                                     << "25"
                                     << "'2x5' is not a valid floating point value.";
    QTest::newRow("output rate, WAV") << "out.wav"
                                      << "25"
                                      << "fast"
                                      << "'fast' is not a valid floating point value.";
    QTest::newRow("both, input read first") << "out.wav"
                                            << "a"
                                            << "b"
                                            << "'a' is not a valid floating point value.";
    QTest::newRow("decimal comma, MP3") << "out.mp3"
                                        << "23,976"
                                        << "25"
                                        << "'23,976' is not a valid floating point value.";
}

// Unlike the bitrate case, the progress ends at 0 here. The bar is reset after the bitrate check
// but before the frame rates are read, and a reorder of those steps would fail one of the two
// tests.
void SaveCommandTest::badFrameRateFailsWhileTheChangeIsOff() {
    QFETCH(QString, output);
    QFETCH(QString, inputFps);
    QFETCH(QString, outputFps);
    QFETCH(QString, error);
    OpenedBench bench;
    bench.form->CheckFrame->setChecked(false);
    bench.form->ComboBoxFrameInput->setEditText(inputFps);
    bench.form->ComboBoxFrameOutput->setEditText(outputFps);
    bench.form->ProgressBar1->setValue(37);
    const QStringList before = bench.Listing();

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.errors.texts, QStringList{error});
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(bench.form->ProgressBar1->value(), 0);
    QCOMPARE(bench.Listing(), before);
    QVERIFY(!bench.TranscoderRan());
}

// Compression and a leftover "Brolix.Tmp" must not stop the pass-through. Only the volume,
// sampling and frame switches decide it.
void SaveCommandTest::passThroughHandsTheInputOver_data() {
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("oldTemporaryFile");
    QTest::newRow("plain") << false << false;
    QTest::newRow("compression on") << true << false;
    QTest::newRow("an old Brolix.Tmp stays") << false << true;
}

void SaveCommandTest::passThroughHandsTheInputOver() {
    QFETCH(bool, compress);
    QFETCH(bool, oldTemporaryFile);
    OpenedBench bench;
    const std::string inputBytes = ReadFile(bench / "in.wav");
    if (oldTemporaryFile) WriteFile(bench / "Brolix.Tmp", "left over");
    bench.form->CheckDC->setChecked(compress);
    // The DRC value is set to a non-default value so the "compression on" row has a real setting
    // that still must not force a conversion.
    bench.form->TrackBarDRC->setValue(12);
    SetNoChange(*bench.form);
    // 112 kbps selects "-m j", which the expected arguments below must match.
    bench.form->ComboBoxBitrate->setEditText(QStringLiteral("112"));
    QStringList expected = bench.Listing();
    // Clearing the label makes the command's first "Status:" a real change, which the recorder can
    // then capture.
    bench.form->LabelStatus->setText(QString());
    StatusRecorder recorder(*bench.form);

    bench.Save(bench / "out.mp3");

    // Pass-through still shows the temporary-file stage text even though nothing is written. There
    // is no "Reading file..." because the volume is off.
    QCOMPARE(recorder.Texts(), (QStringList{"Status:", "Status: Writing temporary file...",
                                            "Status: Transcoding file...", "Status: File written! out.mp3"}));
    // Here "-input" names in.wav itself rather than a temporary file.
    QCOMPARE(bench.TranscoderArguments(), (Arguments{"-core(", "-input", bench / "in.wav", "-output", bench / "out.mp3",
                                                     ")", "-lame(", "-m", "j", "-p", "-b", "112", ")"}));
    // The transcoder saves what it read as "seen-input". Byte equality proves the input arrived
    // untouched.
    QVERIFY(ReadFile(bench.ProgramFolder() + "seen-input") == inputBytes);
    // Nothing written for the transcoder, nothing deleted.
    QCOMPARE(Exists(bench.ProgramFolder() + "temporary-present"), oldTemporaryFile);
    QVERIFY(ReadFile(bench / "in.wav") == inputBytes);
    if (oldTemporaryFile) QCOMPARE(ReadFile(bench / "Brolix.Tmp"), std::string("left over"));
    expected << QStringLiteral("out.mp3 7");
    expected.sort();
    QCOMPARE(bench.Listing(), expected);
    QCOMPARE(bench.form->ProgressBar1->value(), 0);
    QVERIFY(bench.errors.texts.isEmpty());
}

// "Reading file..." appears only for normalising, which needs a scan first. Amplify and volume off
// go straight to writing. Encoded outputs add the temporary and transcoding stages, and
// compression adds no stage.
void SaveCommandTest::statusTextsOnEachRoad_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QStringList>("texts");
    const QString start = QStringLiteral("Status:");
    const QString reading = QStringLiteral("Status: Reading file...");
    const QString writing = QStringLiteral("Status: Writing file...");
    const QString temporary = QStringLiteral("Status: Writing temporary file...");
    const QString transcoding = QStringLiteral("Status: Transcoding file...");
    const auto volume = [](Volume v) { return static_cast<int>(v); };

    QTest::newRow("WAV, normalised") << "out.wav" << volume(Volume::Normalise) << false
                                     << QStringList{start, reading, writing, WrittenStatus("out.wav")};
    QTest::newRow("WAV, normalised, compressed") << "out.wav" << volume(Volume::Normalise) << true
                                                 << QStringList{start, reading, writing, WrittenStatus("out.wav")};
    QTest::newRow("WAV, amplified") << "out.wav" << volume(Volume::Amplify) << false
                                    << QStringList{start, writing, WrittenStatus("out.wav")};
    QTest::newRow("WAV, amplified, compressed")
        << "out.wav" << volume(Volume::Amplify) << true << QStringList{start, writing, WrittenStatus("out.wav")};
    QTest::newRow("WAV, volume off") << "out.wav" << volume(Volume::Off) << false
                                     << QStringList{start, writing, WrittenStatus("out.wav")};
    QTest::newRow("MP3, normalised") << "out.mp3" << volume(Volume::Normalise) << false
                                     << QStringList{start, reading, temporary, transcoding, WrittenStatus("out.mp3")};
    QTest::newRow("MP2, amplified") << "out.mp2" << volume(Volume::Amplify) << false
                                    << QStringList{start, temporary, transcoding, WrittenStatus("out.mp2")};
    QTest::newRow("AC3, volume off") << "out.ac3" << volume(Volume::Off) << false
                                     << QStringList{start, temporary, transcoding, WrittenStatus("out.ac3")};
}

void SaveCommandTest::statusTextsOnEachRoad() {
    QFETCH(QString, output);
    QFETCH(int, volume);
    QFETCH(bool, compress);
    QFETCH(QStringList, texts);
    OpenedBench bench;
    bench.form->CheckDC->setChecked(compress);
    // Applies the row's volume after compression is set. Only these two switches differ between
    // rows.
    SetVolume(*bench.form, static_cast<Volume>(volume));
    bench.form->LabelStatus->setText(QString());
    StatusRecorder recorder(*bench.form);

    bench.Save(bench / output.toStdString());

    QCOMPARE(recorder.Texts(), texts);
    // The command buttons are enabled whenever the status changes: only the
    // wait for the transcoder disables them.
    for (const StatusChange& change : recorder.changes) {
        QVERIFY2(change.openEnabled && change.saveEnabled, qPrintable(change.text));
    }
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());
    QVERIFY(bench.errors.texts.isEmpty());
    QVERIFY(Exists(bench / output.toStdString()));
    QVERIFY(!Exists(bench / "Brolix.Tmp"));
    // The engine leaves the bar full; an encode starts it again from 0, and
    // this fake transcoder reports no progress.
    QCOMPARE(bench.form->ProgressBar1->value(), output.endsWith(QLatin1String(".wav")) ? 100 : 0);
}

// The engine's WAV replaces the stranger's unlocked "Brolix.Tmp" and is deleted after transcoding.
// Compare the pass-through test, where an old file stays, and the locked case below.
void SaveCommandTest::oldTemporaryFileIsOverwrittenAndDeleted() {
    OpenedBench bench;
    WriteFile(bench / "Brolix.Tmp", "an old file of nobody's");
    // With sampling and frame changes off, the converted WAV keeps the input's length, which the
    // size check below relies on.
    bench.form->CheckSampling->setChecked(false);
    bench.form->CheckFrame->setChecked(false);

    bench.Save(bench / "out.ac3");

    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.ac3"));
    // The transcoder read the engine's WAV: same length as the input here.
    const std::string seen = ReadFile(bench.ProgramFolder() + "seen-input");
    QCOMPARE(QByteArray::fromStdString(seen.substr(0, 4)), QByteArray("RIFF"));
    QCOMPARE(seen.size(), ReadFile(bench / "in.wav").size());
    QVERIFY(!Exists(bench / "Brolix.Tmp"));
    QVERIFY(bench.errors.texts.isEmpty());
}

// With no input open, the save fails with "File not found." at the first stage that touches the
// input, and the status keeps that stage's text. Normalise fails at reading, amplify at writing,
// and volume off with MP2 at the temporary file.
void SaveCommandTest::saveBeforeAnyOpen_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("sampling");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("errors");
    const auto volume = [](Volume v) { return static_cast<int>(v); };
    const QStringList notFound = {"File not found."};

    QTest::newRow("normalised, WAV") << "out.wav" << volume(Volume::Normalise) << true << "Status: Reading file..."
                                     << notFound;
    QTest::newRow("normalised, MP3") << "out.mp3" << volume(Volume::Normalise) << true << "Status: Reading file..."
                                     << notFound;
    QTest::newRow("amplified, WAV") << "out.wav" << volume(Volume::Amplify) << true << "Status: Writing file..."
                                    << notFound;
    QTest::newRow("volume off, MP2") << "out.mp2" << volume(Volume::Off) << true << "Status: Writing temporary file..."
                                     << notFound;
}

// Nothing is opened here, so the input name stays empty throughout and the listing must not
// change.
void SaveCommandTest::saveBeforeAnyOpen() {
    QFETCH(QString, output);
    QFETCH(int, volume);
    QFETCH(bool, sampling);
    QFETCH(QString, status);
    QFETCH(QStringList, errors);
    CommandBench bench;
    bench.InstallFakeTranscoder();
    SetVolume(*bench.form, static_cast<Volume>(volume));
    // Sampling is switched on so the MP2 row with volume off still converts instead of passing
    // through.
    bench.form->CheckSampling->setChecked(sampling);
    const QStringList before = bench.Listing();

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.errors.texts, errors);
    QCOMPARE(bench.form->LabelStatus->text(), status);
    QCOMPARE(bench.Listing(), before);
    QVERIFY(!bench.TranscoderRan());
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());
    QVERIFY(bench.form->inputFileName.empty());
}

void SaveCommandTest::passThroughBeforeAnyOpenFailsLikeTheEngine() {
    // Passing through, the input is still looked at before the transcoder
    // may have it: an empty name fails as the engine's first read would.
    CommandBench bench;
    bench.InstallFakeTranscoder();
    SetNoChange(*bench.form);

    bench.Save(bench / "out.mp3");

    QCOMPARE(bench.errors.texts, QStringList{QStringLiteral("File not found.")});
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: Writing temporary file..."));
    QVERIFY(!bench.TranscoderRan());
}

// Amplify lets the percentage in EditLR be parsed only at the writing stage. A bad value therefore
// fails with that stage's status, unlike a bad bitrate, which fails before any stage. A missing
// folder fails at the same point.
void SaveCommandTest::engineFailureKeepsItsStage_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("status");
    QTest::newRow("no such folder, WAV") << "nowhere/out.wav"
                                         << "90"
                                         << "Status: Writing file...";
    QTest::newRow("no such folder, MP3") << "nowhere/out.mp3"
                                         << "90"
                                         << "Status: Writing temporary file...";
    QTest::newRow("bad percentage, WAV") << "out.wav"
                                         << "9x"
                                         << "Status: Writing file...";
    QTest::newRow("bad percentage, AC3") << "out.ac3"
                                         << "9x"
                                         << "Status: Writing temporary file...";
}

void SaveCommandTest::engineFailureKeepsItsStage() {
    QFETCH(QString, output);
    QFETCH(QString, percent);
    QFETCH(QString, status);
    OpenedBench bench;
    SetVolume(*bench.form, Volume::Amplify);
    bench.form->EditLR->setText(percent);

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.errors.texts.size(), 1);
    QVERIFY(!bench.errors.texts.front().isEmpty());
    // Only the bad-percentage rows pin the message text. For a missing folder, the test requires
    // just one non-empty error.
    if (percent != QLatin1String("90")) {
        QCOMPARE(bench.errors.texts.front(), QStringLiteral("'%1' is not a valid floating point value.").arg(percent));
    }
    QCOMPARE(bench.form->LabelStatus->text(), status);
    QVERIFY(!bench.TranscoderRan());
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());
}

void SaveCommandTest::notAWaveInputStartsNoTranscoder_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("volume");
    const auto volume = [](Volume v) { return static_cast<int>(v); };
    QTest::newRow("WAV, normalised") << "out.wav" << volume(Volume::Normalise);
    QTest::newRow("WAV, amplified") << "out.wav" << volume(Volume::Amplify);
    QTest::newRow("MP3, normalised") << "out.mp3" << volume(Volume::Normalise);
    QTest::newRow("MP2, amplified") << "out.mp2" << volume(Volume::Amplify);
    QTest::newRow("AC3, volume off") << "out.ac3" << volume(Volume::Off);
    QTest::newRow("MP3, pass-through") << "out.mp3" << -1;
}

// The 200 'x' bytes carry no RIFF header. The save, including pass-through, must report "Not a WAV
// file!" in the status rather than in an error box, and must start nothing.
void SaveCommandTest::notAWaveInputStartsNoTranscoder() {
    QFETCH(QString, output);
    QFETCH(int, volume);
    CommandBench bench;
    WriteFile(bench / "notes.txt", std::string(200, 'x'));
    bench.InstallFakeTranscoder();
    bench.Open(bench / "notes.txt");
    if (volume < 0) {
        SetNoChange(*bench.form);
    } else {
        SetVolume(*bench.form, static_cast<Volume>(volume));
    }
    const QStringList before = bench.Listing();

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Error: Not a WAV file!"));
    QVERIFY(bench.errors.texts.isEmpty());
    QVERIFY(!bench.TranscoderRan());
    QCOMPARE(bench.Listing(), before);
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());
}

// The transcoder counts as failed on a non-zero exit, on exit 0 without an output file, on an
// empty output, and when it is killed. A missing program is reported separately as not started,
// with or without pass-through.
void SaveCommandTest::failingTranscoderIsReported_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("writeOutput");
    QTest::addColumn<bool>("emptyOutput");
    QTest::addColumn<bool>("killItself");
    QTest::addColumn<bool>("passThrough");
    QTest::addColumn<QString>("status");
    const QString failed = QStringLiteral("Error: Transcoding failed!");
    const QString notStarted = QStringLiteral("Error: Transcoder did not start!");
    QTest::newRow("exit 3") << true << 3 << true << false << false << false << failed;
    QTest::newRow("exit 3, pass-through") << true << 3 << true << false << false << true << failed;
    QTest::newRow("writes nothing") << true << 0 << false << false << false << false << failed;
    QTest::newRow("empty output") << true << 0 << true << true << false << false << failed;
    QTest::newRow("killed") << true << 0 << false << false << true << false << failed;
    QTest::newRow("missing") << false << 0 << false << false << false << false << notStarted;
    QTest::newRow("missing, pass-through") << false << 0 << false << false << false << true << notStarted;
}

void SaveCommandTest::failingTranscoderIsReported() {
    QFETCH(bool, installed);
    QFETCH(int, exitCode);
    QFETCH(bool, writeOutput);
    QFETCH(bool, emptyOutput);
    QFETCH(bool, killItself);
    QFETCH(bool, passThrough);
    QFETCH(QString, status);
    CommandBench bench;
    const std::string inputBytes = ToneWave(44100, 4410);
    WriteFile(bench / "in.wav", inputBytes);
    // A transcoder is installed only for rows that expect it to run. Otherwise no program exists
    // and starting it must fail.
    if (installed) {
        FakeTranscoder fake;
        fake.exitCode = exitCode;
        fake.writeOutput = writeOutput;
        fake.emptyOutput = emptyOutput;
        fake.killItself = killItself;
        bench.InstallFakeTranscoder(fake);
    }
    bench.Open(bench / "in.wav");
    if (passThrough) SetNoChange(*bench.form);

    bench.Save(bench / "out.mp3");

    QCOMPARE(bench.form->LabelStatus->text(), status);
    QCOMPARE(bench.errors.texts.size(), 1);
    QVERIFY(!bench.errors.texts.front().isEmpty());
    QCOMPARE(bench.TranscoderRan(), installed);
    if (installed && !passThrough) QVERIFY(Exists(bench.ProgramFolder() + "seen-input"));
    // The temporary file is removed on every failure. The input must stay byte for byte the same,
    // which matters most in pass-through, where the transcoder reads it directly.
    QVERIFY(!Exists(bench / "Brolix.Tmp"));
    QVERIFY(ReadFile(bench / "in.wav") == inputBytes);
    QVERIFY(bench.form->ButtonOpen->isEnabled() && bench.form->ButtonSave->isEnabled());
}

// In both lowering rows the shown rate is four times the input: 11025 × 4 = 44100 and 48000 × 4 =
// 192000. With the frame change on, 48000 is kept and the output frame rate becomes 25 × 48000 /
// 44100 = 27.2108843537415.
void SaveCommandTest::adjustedTextsAreShownAndKept_data() {
    QTest::addColumn<int>("inputRate");
    QTest::addColumn<QString>("outputRate");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("headerRate");
    QTest::newRow("11025 to 48000: rate lowered") << 11025 << "48000" << false << "SampleRate"
                                                  << "44100" << 44100;
    QTest::newRow("48000 to 200000: rate lowered") << 48000 << "200000" << false << "SampleRate"
                                                   << "192000" << 192000;
    QTest::newRow("11025 to 48000 at 25 fps: frame rate raised") << 11025 << "48000" << true << "OutVideoFPS"
                                                                 << "27.2108843537415" << 48000;
}

void SaveCommandTest::adjustedTextsAreShownAndKept() {
    QFETCH(int, inputRate);
    QFETCH(QString, outputRate);
    QFETCH(bool, frame);
    QFETCH(QString, key);
    QFETCH(QString, shown);
    QFETCH(int, headerRate);
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(inputRate, 1000));
    bench.Open(bench / "in.wav");
    bench.form->ComboBoxSampling->setEditText(outputRate);
    bench.form->CheckFrame->setChecked(frame);
    bench.form->ComboBoxFrameInput->setEditText(QStringLiteral("25"));
    bench.form->ComboBoxFrameOutput->setEditText(QStringLiteral("25"));

    bench.Save(bench / "out.wav");

    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.wav"));
    QComboBox* box =
        key == QLatin1String("SampleRate") ? bench.form->ComboBoxSampling : bench.form->ComboBoxFrameOutput;
    QCOMPARE(box->currentText(), shown);
    // Its beginning is in view, not its tail.
    QCOMPARE(box->lineEdit()->cursorPosition(), 0);
    const std::string header = ReadFile(bench / "out.wav").substr(0, 44);
    QCOMPARE(header.size(), std::size_t{44});
    std::int32_t rate = 0;
    // Bytes 24 to 27 of the 44-byte WAV header hold the sample rate in little-endian order.
    // Counting down from byte 27 builds the value. For example, 44100 is stored as 44 AC 00 00.
    for (int i = 3; i >= 0; --i) rate = rate * 256 + static_cast<std::uint8_t>(header[24 + i]);
    QCOMPARE(rate, headerRate);

    // Closing the form writes the settings file, so the adjusted text is also what the next start
    // reads.
    bench.form->close();
    QCOMPARE(SettingsValue(bench.SettingsPath(), key.toStdString()), std::optional<std::string>(shown.toStdString()));
}

// The message column pins only the start of the error text, so the allowed values the message
// lists may change. "$1C0" is parsed as hexadecimal 448, and "-224" parses but is then refused by
// the rule.
void SaveCommandTest::encoderRulesAreCheckedBeforeAnything_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("inputRate");
    QTest::addColumn<QString>("outputRate");  // empty: no sample-rate change
    QTest::addColumn<QString>("bitrate");
    QTest::addColumn<QString>("message");  // the error box's text begins so
    QTest::newRow("MP3 at 384 kbps") << "out.mp3" << 44100 << "48000"
                                     << "384"
                                     << "Bitrate 384 kbps is not allowed for MP3 at 48000 Hz; allowed: ";
    QTest::newRow("MP2 at 224 kbps, 22050 Hz") << "out.mp2" << 44100 << "22050"
                                               << "224"
                                               << "Bitrate 224 kbps is not allowed for MP2 at 22050 Hz; allowed: ";
    QTest::newRow("AC3 at 22050 Hz") << "out.ac3" << 44100 << "22050"
                                     << "224"
                                     << "Sample rate 22050 Hz is not allowed for AC3; allowed: ";
    QTest::newRow("AC3 passing a 22050 Hz input through") << "out.ac3" << 22050 << ""
                                                          << "224"
                                                          << "Sample rate 22050 Hz is not allowed for AC3; allowed: ";
    QTest::newRow("hexadecimal bitrate") << "out.mp3" << 44100 << "48000"
                                         << "$1C0"
                                         << "Bitrate 448 kbps is not allowed for MP3 at 48000 Hz; allowed: ";
    QTest::newRow("negative bitrate") << "out.ac3" << 44100 << "48000"
                                      << "-224"
                                      << "Bitrate -224 kbps is not allowed for AC3 at 48000 Hz; allowed: ";
}

// What the encoder would refuse is refused before the scan, the conversion
// or the transcoder start; nothing is written.
void SaveCommandTest::encoderRulesAreCheckedBeforeAnything() {
    QFETCH(QString, output);
    QFETCH(int, inputRate);
    QFETCH(QString, outputRate);
    QFETCH(QString, bitrate);
    QFETCH(QString, message);
    CommandBench bench;
    WriteFile(bench / "in.wav", ToneWave(inputRate, 4410));
    bench.InstallFakeTranscoder();
    bench.Open(bench / "in.wav");
    // An empty rate means pass-through. The AC3 rule is then checked against the input's own 22050
    // Hz.
    if (outputRate.isEmpty()) {
        SetNoChange(*bench.form);
    } else {
        bench.form->CheckFrame->setChecked(false);
        bench.form->ComboBoxSampling->setEditText(outputRate);
    }
    bench.form->ComboBoxBitrate->setEditText(bitrate);
    const QStringList before = bench.Listing();
    bench.form->LabelStatus->setText(QString());
    StatusRecorder recorder(*bench.form);

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.errors.texts.size(), 1);
    QVERIFY2(bench.errors.texts.front().startsWith(message), qPrintable(bench.errors.texts.front()));
    // The only recorded status is "Status:", so the rule check runs before the scan, the
    // conversion and the transcoder start.
    QCOMPARE(recorder.Texts(), QStringList{"Status:"});
    QCOMPARE(bench.Listing(), before);
    QVERIFY(!bench.TranscoderRan());
}

void SaveCommandTest::readOnlyEncodedOutputIsRefused() {
    OpenedBench bench;
    WriteFile(bench / "out.mp3", "protected");
    // Mode 0444 makes the existing encoded output read-only. The refusal must come before any
    // temporary file or transcoder run.
    QVERIFY(chmod((bench / "out.mp3").c_str(), 0444) == 0);
    const QStringList before = bench.Listing();

    bench.Save(bench / "out.mp3");

    QCOMPARE(bench.errors.texts, QStringList{"File access denied."});
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    QCOMPARE(ReadFile(bench / "out.mp3"), std::string("protected"));
    QCOMPARE(bench.Listing(), before);
    QVERIFY(!bench.TranscoderRan());
}

// Another conversion into the same folder holds "Brolix.Tmp": this one
// writes and hands over a temporary file of its own.
void SaveCommandTest::temporaryFileOfAnotherRunIsLeftAlone() {
    OpenedBench bench;
    WriteFile(bench / "Brolix.Tmp", "another run's audio");
    // The test holds an exclusive non-blocking lock on the file. O_CLOEXEC keeps the descriptor
    // out of any child process, so the lock stays with the test alone.
    const int held = open((bench / "Brolix.Tmp").c_str(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    QVERIFY(flock(held, LOCK_EX | LOCK_NB) == 0);

    bench.Save(bench / "out.mp3");
    // The lock is released only after Save returns, so the whole save sees "Brolix.Tmp" as held.
    close(held);

    QCOMPARE(bench.errors.texts, QStringList());
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.mp3"));
    const Arguments arguments = bench.TranscoderArguments();
    QVERIFY(arguments.size() > 2);
    // Index 2 is the value after "-input", following "-core(" and "-input". The held name is
    // skipped for "Brolix-2.Tmp".
    QCOMPARE(arguments[2], bench / "Brolix-2.Tmp");
    QCOMPARE(QByteArray::fromStdString(ReadFile(bench.ProgramFolder() + "seen-input").substr(0, 4)),
             QByteArray("RIFF"));
    QCOMPARE(ReadFile(bench / "Brolix.Tmp"), std::string("another run's audio"));
    QVERIFY(!Exists(bench / "Brolix-2.Tmp"));
}

// The transcoder's own words about what is wrong, not its usage text.
void SaveCommandTest::transcoderErrorLineIsShown() {
    OpenedBench bench;
    FakeTranscoder fake;
    fake.exitCode = 2;
    fake.writeOutput = false;
    // Only the first line states the problem. The usage lines that follow must not reach the error
    // box.
    fake.errorText =
        "besweet.exe: -lame: bitrate 999 kbps is not allowed\n"
        "usage: besweet.exe -core( -input IN -output OUT ) ENCODER\n"
        "  -lame( -m s|j -p -b <kbps> ) MP3\n";
    bench.InstallFakeTranscoder(fake);

    bench.Save(bench / "out.mp3");

    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Error: Transcoding failed!"));
    QCOMPARE(bench.errors.texts.size(), 1);
    QVERIFY2(bench.errors.texts.front().contains("besweet.exe: -lame: bitrate 999 kbps is not allowed"),
             qPrintable(bench.errors.texts.front()));
    QVERIFY2(!bench.errors.texts.front().contains("usage"), qPrintable(bench.errors.texts.front()));
}

// Open starts where the last input came from, also after a restart; Save
// in the input's folder with the input's name suggested, or before any
// input where the last output went.
void SaveCommandTest::dialogsStartWhereTheUserWorks() {
    CommandBench bench;
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("films"));
    QDir(QString::fromStdString(bench.Folder())).mkpath(QStringLiteral("encoded"));
    const QString films = QString::fromStdString(bench / "films");
    const QString encoded = QString::fromStdString(bench / "encoded");
    WriteFile(bench / "films/night.take2.wav", ToneWave(44100, 441));

    bench.Save(std::nullopt);
    QCOMPARE(bench.dialogs.saveSuggestedName, QString());
    bench.Save(bench / "encoded/first.wav");
    bench.Open(bench / "films/night.take2.wav");
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status:"));
    bench.Save(std::nullopt);
    QCOMPARE(bench.dialogs.saveStartFolder, films);
    // The suggested name drops only the last extension, so "night.take2.wav" becomes
    // "night.take2".
    QCOMPARE(bench.dialogs.saveSuggestedName, QStringLiteral("night.take2"));
    bench.Open(std::nullopt);
    QCOMPARE(bench.dialogs.openStartFolder, films);
    QVERIFY(bench.form->close());

    // The next start: both folders were kept.
    QCOMPARE(SettingsValue(bench.SettingsPath(), "OpenFolder"), std::optional<std::string>(films.toStdString()));
    QCOMPARE(SettingsValue(bench.SettingsPath(), "SaveFolder"), std::optional<std::string>(encoded.toStdString()));
    // A second window reads the same settings file, so its dialogs must start in the stored
    // folders. With no input open, the Save dialog starts in the save folder with no suggested
    // name.
    TForm1 next(QString::fromStdString(bench.SettingsPath()));
    ScriptedDialogs dialogs;
    next.SetFileDialogs(&dialogs);
    next.ButtonOpen->click();
    QCOMPARE(dialogs.openStartFolder, films);
    next.ButtonSave->click();
    QCOMPARE(dialogs.saveStartFolder, encoded);
    QCOMPARE(dialogs.saveSuggestedName, QString());
}

// The status names what was written (its full name in the hint), and the
// folder button beside it opens the output's folder; it goes with any other
// status.
void SaveCommandTest::finishedSaveNamesTheFileAndShowsItsFolder() {
    // The folder button and the progress bar take turns. A written status shows the button and
    // hides the bar, while any other status does the reverse and clears the tooltip.
    OpenedBench bench;
    TForm1& form = *bench.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.ButtonShowFolder->isVisible());
    QDir().mkpath(QString::fromStdString(bench / "my outputs"));
    const std::string output = bench / "my outputs/song's take.wav";
    bench.Save(output);
    QCOMPARE(form.LabelStatus->text(), QStringLiteral("Status: File written! song's take.wav"));
    QCOMPARE(form.LabelStatus->toolTip(), QString::fromStdString(output));
    QVERIFY(form.ButtonShowFolder->isVisible());
    QVERIFY(!form.ProgressBar1->isVisible());
    QCOMPARE(form.ButtonShowFolder->text(), QStringLiteral("Show in folder"));
    QVERIFY(form.ButtonShowFolder->focusPolicy() & Qt::TabFocus);

    // The handler is installed only after the save, so the click is the only request it can catch.
    // The address is the output's folder, not the file.
    OpenedAddresses opened;
    form.ButtonShowFolder->click();
    QCOMPARE(opened.addresses, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(bench / "my outputs"))});

    // A long name is shortened in its middle and keeps clear of the button.
    const std::string longName = bench / (std::string(120, 'x') + ".mp3");
    bench.Save(longName);
    const QString status = form.LabelStatus->text();
    QVERIFY2(status.startsWith(QStringLiteral("Status: File written! xx")) && status.endsWith(QStringLiteral("x.mp3")),
             qPrintable(status));
    QVERIFY(status.contains(QChar(0x2026)));
    QVERIFY(form.LabelStatus->geometry().right() < form.width());
    QVERIFY(form.ButtonShowFolder->isVisible());

    // A failed Save, and an Open, take the button away.
    bench.Save(bench / "in.wav");
    QCOMPARE(form.LabelStatus->text(), QStringLiteral("Error: Use different name!"));
    QVERIFY(!form.ButtonShowFolder->isVisible());
    QVERIFY(form.ProgressBar1->isVisible());
    QVERIFY(form.LabelStatus->toolTip().isEmpty());
    bench.Save(output);
    QVERIFY(form.ButtonShowFolder->isVisible());
    bench.Open(bench / "in.wav");
    QVERIFY(!form.ButtonShowFolder->isVisible());
}

// The generated moc file is included after QTEST_MAIN because this .cpp declares Q_OBJECT classes.
QTEST_MAIN(SaveCommandTest)
#include "save_test.moc"
