// Save from the window through the real besweet.exe (its progress on the
// bar, Escape stopping it), and a WAV output whose length follows the step
// of a rate and frame-rate change.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QtTest>
#include <cmath>
#include <future>

#include "command_bench.h"

namespace {

// Reads four bytes from `at` as a little-endian number, feeding the highest byte into the
// accumulator first; e.g. 80 BB 00 00 gives 0xBB80, which is 48000. The caller must ensure at + 4
// lies within bytes.
std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value * 256 + static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

// Each slot builds its own CommandBench, so every test starts with a fresh folder, window and
// dialogs.
class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void encodedOutputThroughTheTranscoder_data();
    void encodedOutputThroughTheTranscoder();
    void waveOutputLengthFollowsTheStep();
    void clippedSamplesShowInTheStatus();
    void saveFollowsASymlinkAndWritesAPipeInPlace();
    void encodeShowsProgressAndStopsOnEscape_data();
    void encodeShowsProgressAndStopsOnEscape();
};

// One row per encoder: the output's extension picks the format, and `bitrate` goes into the
// window's bitrate box.
void EndToEndTest::encodedOutputThroughTheTranscoder_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("bitrate");
    // The first two bytes of the file, after masking the second with `mask`.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("mask");
    // MPEG-1 frame sync; the layer bits say II (10) or III (01).
    QTest::newRow("MP2") << "out.mp2"
                         << "224" << 0xFF << 0xFC << 0xFE;
    QTest::newRow("MP3") << "out.mp3"
                         << "256" << 0xFF << 0xFA << 0xFE;
    QTest::newRow("AC3") << "out.ac3"
                         << "448" << 0x0B << 0x77 << 0xFF;
}

void EndToEndTest::encodedOutputThroughTheTranscoder() {
    QFETCH(QString, output);
    QFETCH(QString, bitrate);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, mask);
    CommandBench bench;
    // Points the window at the real transcoder instead of the bench's "prog/" folder.
    bench.form->SetTranscoderFolder(TRANSCODER_FOLDER);
    // Half a second of stereo tone at 44.1 kHz (22050 frames).
    WriteFile(bench / "tone.wav", ToneWave(44100, 22050));
    bench.Open(bench / "tone.wav");
    // Normalised, 44.1 to 48 kHz, 23.976 to 25 fps: the window's first values.
    QVERIFY(bench.form->CheckVolume->isChecked() && bench.form->RadioButton1->isChecked());
    QVERIFY(bench.form->CheckSampling->isChecked() && bench.form->CheckFrame->isChecked());
    bench.form->ComboBoxBitrate->setEditText(bitrate);

    bench.Save(bench / output.toStdString());

    QCOMPARE(bench.errors.texts, QStringList());
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus(output.toStdString()));
    const std::string encoded = ReadFile(bench / output.toStdString());
    // Beyond the size, only the leading sync bytes are checked; the mask drops the bits a row does
    // not pin down.
    QVERIFY(encoded.size() > 1000);
    QCOMPARE(static_cast<std::uint8_t>(encoded[0]), first);
    QCOMPARE(static_cast<std::uint8_t>(encoded[1]) & mask, second);
    // The temporary file must be gone once the Save is done.
    QVERIFY(!Exists(bench / "Brolix.Tmp"));
}

void EndToEndTest::clippedSamplesShowInTheStatus() {
    CommandBench bench;
    // 1000 frames: the left channel at +-20000, the right one at 5000.
    std::string samples;
    for (int frame = 0; frame < 1000; ++frame) {
        const std::int16_t left = frame % 2 == 0 ? 20000 : -20000;
        const std::int16_t right = 5000;
        samples.append(reinterpret_cast<const char*>(&left), 2);
        samples.append(reinterpret_cast<const char*>(&right), 2);
    }
    // 4000 data bytes: 1000 frames of two 2-byte samples.
    WriteFile(bench / "loud.wav", WaveHeaderBytes(44100, 4000) + samples);
    bench.Open(bench / "loud.wav");
    bench.form->CheckSampling->setChecked(false);
    bench.form->CheckFrame->setChecked(false);
    bench.form->RadioButton2->setChecked(true);  // amplify
    // 300 per cent triples each sample: the left ones exceed full scale, while the right ones
    // reach 15000 of 32767.
    bench.form->EditLR->setText(QStringLiteral("300"));

    bench.Save(bench / "out.wav");
    QCOMPARE(bench.errors.texts, QStringList());
    // Every left sample went to 60000; no right one reached full scale.
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: File written! (1000 clipped)"));
    // The hint names the file, and the note in full.
    const QString hint = bench.form->LabelStatus->accessibleDescription();
    QVERIFY(hint.endsWith(QStringLiteral("out.wav\n1000 samples clipped")));
    QCOMPARE(bench.form->LabelStatus->toolTip(), hint);
    const QFontMetrics metrics(bench.form->LabelStatus->font());
    // The longer caption must still fit between the label's left edge and the window's right edge.
    QVERIFY(metrics.horizontalAdvance(bench.form->LabelStatus->text()) <=
            bench.form->width() - bench.form->LabelStatus->x());

    // At 100 per cent nothing clips, so the clipped note disappears from the caption.
    bench.form->EditLR->setText(QStringLiteral("100"));
    bench.Save(bench / "out.wav");
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: File written! out.wav"));
}

void EndToEndTest::saveFollowsASymlinkAndWritesAPipeInPlace() {
    CommandBench bench;
    WriteFile(bench / "tone.wav", ToneWave(44100, 22050));
    bench.Open(bench / "tone.wav");
    // A plain Save with the window's defaults gives the bytes that every later target must
    // receive.
    bench.Save(bench / "reference.wav");
    const std::string reference = ReadFile(bench / "reference.wav");
    QVERIFY(reference.size() > 44);

    WriteFile(bench / "real.wav", "older");
    // A relative link target resolves against the link's own folder, so link.wav points at
    // real.wav beside it.
    QCOMPARE(symlink("real.wav", (bench / "link.wav").c_str()), 0);
    bench.Save(bench / "link.wav");
    QCOMPARE(bench.errors.texts, QStringList());
    QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: File written! link.wav"));
    struct stat link {};
    QCOMPARE(lstat((bench / "link.wav").c_str(), &link), 0);
    QVERIFY(S_ISLNK(link.st_mode));
    // The link is kept, and its target takes the new bytes.
    QVERIFY(ReadFile(bench / "real.wav") == reference);

    // A named pipe gets the same bytes, written where it stands.
    QCOMPARE(mkfifo((bench / "pipe.wav").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the reader starts on another
    // thread before the Save; get() then waits for all the bytes.
    std::future<std::string> fromPipe = std::async(std::launch::async, [&] { return ReadFile(bench / "pipe.wav"); });
    bench.Save(bench / "pipe.wav");
    QCOMPARE(bench.errors.texts, QStringList());
    QVERIFY(fromPipe.get() == reference);
    struct stat pipe {};
    QCOMPARE(lstat((bench / "pipe.wav").c_str(), &pipe), 0);
    // It is still a FIFO afterwards: the Save wrote into it rather than replacing it.
    QVERIFY(S_ISFIFO(pipe.st_mode));
}

void EndToEndTest::waveOutputLengthFollowsTheStep() {
    CommandBench bench;
    const std::uint32_t inputFrames = 22050;
    WriteFile(bench / "tone.wav", ToneWave(44100, inputFrames));
    bench.Open(bench / "tone.wav");
    bench.form->ComboBoxSampling->setEditText(QStringLiteral("48000"));
    bench.form->ComboBoxFrameInput->setEditText(QStringLiteral("25"));
    bench.form->ComboBoxFrameOutput->setEditText(QStringLiteral("23.976"));

    bench.Save(bench / "out.wav");

    QCOMPARE(bench.errors.texts, QStringList());
    QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.wav"));
    const std::string wave = ReadFile(bench / "out.wav");
    QVERIFY(wave.size() >= 44);
    // Offset 24 holds the sample rate and offset 40 the data size, in the same 44-byte layout
    // WaveHeaderBytes writes.
    QCOMPARE(LittleEndian32(wave, 24), 48000u);
    const std::uint32_t frames = LittleEndian32(wave, 40) / 4;
    // The header's data size must agree with the bytes actually written.
    QCOMPARE(wave.size(), 44 + std::size_t{frames} * 4);
    // Frames at positions 1, 1 + step, ... up to the last input frame, and
    // perhaps one more at the end.
    const double step = 44100.0 / 48000.0 * 23.976 / 25.0;
    const auto made = static_cast<std::uint32_t>(std::floor((inputFrames - 1) / step)) + 1;
    QVERIFY2(frames >= made && frames <= made + 1,
             qPrintable(QStringLiteral("%1 frames, %2 expected").arg(frames).arg(made)));
}

void EndToEndTest::encodeShowsProgressAndStopsOnEscape_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("to its end") << false;
    QTest::newRow("Escape halfway") << true;
}

// The bar follows the transcoder's per cents; Escape stops it, and the
// older file of the output's name stays, with nothing else left behind.
void EndToEndTest::encodeShowsProgressAndStopsOnEscape() {
    QFETCH(bool, escape);
    CommandBench bench;
    bench.form->SetTranscoderFolder(TRANSCODER_FOLDER);
    // Thirty seconds of tone keep the transcoder running long enough for Escape to land halfway.
    WriteFile(bench / "tone.wav", ToneWave(44100, 44100 * 30));
    WriteFile(bench / "out.mp3", "an older file");
    bench.Open(bench / "tone.wav");
    bench.form->CheckVolume->setChecked(false);
    bench.form->CheckFrame->setChecked(false);
    bench.form->ComboBoxSampling->setEditText(QStringLiteral("48000"));
    bench.form->ComboBoxBitrate->setEditText(QStringLiteral("192"));
    // Taken after Open but before Save, so a cancelled Save must leave the folder exactly like
    // this.
    const QStringList before = bench.Listing();
    StatusRecorder recorder(*bench.form);
    bool transcoding = false;
    recorder.onChange = [&](const QString& text) {
        // Progress counts only while this caption is up, so resets of the bar before and after
        // transcoding are ignored.
        transcoding = text == QLatin1String("Status: Transcoding file...");
    };
    QList<int> shown;
    bool escaped = false;
    QObject::connect(bench.form->ProgressBar1, &QProgressBar::valueChanged, bench.form.get(), [&](int value) {
        if (!transcoding) return;
        shown << value;
        // The flag sends Escape once, at the first value of 30 or more.
        if (escape && value >= 30 && !escaped) {
            escaped = true;
            // The key press is posted to the event loop rather than sent from inside the
            // valueChanged handler.
            QTimer::singleShot(0, [&] { QTest::keyClick(bench.form.get(), Qt::Key_Escape); });
        }
    });

    bench.Save(bench / "out.mp3");

    QCOMPARE(bench.errors.texts, QStringList());
    QVERIFY(shown.size() > 3);
    QCOMPARE(shown.front(), 0);
    // Non-decreasing: the bar never moves back while transcoding.
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    if (escape) {
        QCOMPARE(bench.form->LabelStatus->text(), QStringLiteral("Status: Cancelled"));
        // A bar below 100 shows the transcoder was stopped before finishing.
        QVERIFY(shown.back() < 100);
        QCOMPARE(ReadFile(bench / "out.mp3"), std::string("an older file"));
        QCOMPARE(bench.Listing(), before);
    } else {
        QCOMPARE(bench.form->LabelStatus->text(), WrittenStatus("out.mp3"));
        QCOMPARE(shown.back(), 100);
        // Thirty seconds at 192 kbit/s come to about 720000 bytes, so this rules out an output
        // that is nearly empty.
        QVERIFY(ReadFile(bench / "out.mp3").size() > 100000);
    }
}

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
