/*
 * Builds the surroundings each command test needs. CommandBench makes a temporary folder with a
 * "prog" subfolder and a window that reads the settings file there. The window gets
 * ScriptedDialogs, and Open and Save queue an answer just before clicking their button.
 * ErrorBoxCapture swaps in a presenter that stores error texts and restores the old one when it is
 * destroyed, while StatusRecorder follows LabelStatus through its text document.
 * InstallFakeTranscoder writes a shell script as the window's transcoder; the free helpers drop
 * files on widgets, build WAV bytes, read settings and wait for the loudness label.
 */
#include "command_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <sstream>

#include "fake_transcoder.h"
#include "ini_file.h"

// Each call uses up one queued answer, a cancel included; an empty queue also reads as a cancel,
// so a test that queues nothing sees the dialog cancelled.
std::optional<QString> ScriptedDialogs::Next(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) return std::nullopt;
    const bool cancelled = !answers.front().has_value();
    const QString name = answers.front().value_or(QString());
    answers.pop_front();
    if (cancelled) return std::nullopt;
    return name;
}

ErrorBoxCapture::ErrorBoxCapture() {
    // The presenter in force before is kept so the destructor can restore it; while this object
    // lives, each error box only appends its text.
    previous_ = SetErrorBoxPresenter([this](QWidget*, const QString& text) { texts << text; });
}

ErrorBoxCapture::~ErrorBoxCapture() {
    SetErrorBoxPresenter(previous_);
}

// last_ starts at the current caption, so the text already shown is not recorded as a change.
StatusRecorder::StatusRecorder(TForm1& form) : form_(form), last_(form.LabelStatus->text()) {
    form_.LabelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form_.LabelStatus->adjustSize();
    const auto* document = form_.LabelStatus->findChild<QTextDocument*>();
    // Without the document there is no signal to follow, so the run stops at once rather than
    // silently record nothing.
    if (!document) qFatal("LabelStatus keeps its text in no document");
    connection_ = QObject::connect(document, &QTextDocument::contentsChanged, [this] { Look(); });
}

StatusRecorder::~StatusRecorder() {
    // Disconnecting first means the flag change below no longer reaches Look on this object.
    QObject::disconnect(connection_);
    form_.LabelStatus->setTextInteractionFlags(Qt::NoTextInteraction);
}

// The document is refilled in two steps for one caption: a text counts once.
void StatusRecorder::Look() {
    const QString text = form_.LabelStatus->text();
    if (text == last_) return;
    last_ = text;
    // The buttons' state is read at the moment of the change, so a test can see whether Open and
    // Save were disabled while a caption was up.
    changes.push_back({text, form_.ButtonOpen->isEnabled(), form_.ButtonSave->isEnabled()});
    if (onChange) onChange(text);
}

QStringList StatusRecorder::Texts() const {
    QStringList texts;
    for (const StatusChange& change : changes) texts << change.text;
    return texts;
}

CommandBench::CommandBench() {
    // The "prog" subfolder must exist before the window is pointed at it; mkpath also succeeds
    // when it already exists.
    QDir(QString::fromStdString(Folder())).mkpath(QStringLiteral("prog"));
    form = std::make_unique<TForm1>(QString::fromStdString(SettingsPath()));
    // The dialogs are set before show, so no command can reach a real file dialog.
    form->SetFileDialogs(&dialogs);
    form->SetTranscoderFolder(ProgramFolder());
    form->show();
}

// Members go in reverse order: the window goes before errors and dialogs, so its pointer to
// dialogs stays valid to its end and error boxes raised while it closes are still caught.
CommandBench::~CommandBench() = default;

std::string CommandBench::Folder() const {
    return folder_.Path();
}

void CommandBench::Open(const std::optional<std::string>& name) {
    // The answer is queued before the click so the dialog the click opens takes it; if the command
    // is refused before asking, the answer stays queued for the next dialog.
    dialogs.openAnswers.push_back(name ? std::optional<QString>(QString::fromStdString(*name)) : std::nullopt);
    form->ButtonOpen->click();
}

void CommandBench::Save(const std::optional<std::string>& name) {
    dialogs.saveAnswers.push_back(name ? std::optional<QString>(QString::fromStdString(*name)) : std::nullopt);
    form->ButtonSave->click();
}

void CommandBench::InstallFakeTranscoder(const FakeTranscoder& behaviour) {
    std::ostringstream script;
    // The script's steps run in this order: record and copy the input, note the temporary file,
    // report progress, sleep, write the error text, possibly kill itself, write the output, exit.
    // Example: progress {50, 100} with progressPause 0.5 gives echo 'Progress: 50%', sleep 0.5,
    // echo 'Progress: 100%', sleep 0.5.
    script << kRecordArguments
           << "if [ -f \"$input\" ]; then cp \"$input\" \"$here/seen-input\"; else : > \"$here/input-missing\"; fi\n"
              "[ -e \"$(dirname \"$output\")/Brolix.Tmp\" ] && : > \"$here/temporary-present\"\n";
    for (const int percent : behaviour.progress) {
        script << "echo 'Progress: " << percent << "%'\n";
        if (behaviour.progressPause > 0) script << "sleep " << behaviour.progressPause << "\n";
    }
    if (behaviour.sleepSeconds > 0) script << "sleep " << behaviour.sleepSeconds << "\n";
    if (!behaviour.errorText.empty()) script << "printf '%s' '" << behaviour.errorText << "' >&2\n";
    // Killed by a signal, the script writes no output and never reaches its exit line.
    if (behaviour.killItself) script << "kill -KILL $$\n";
    // An empty output takes precedence over writeOutput.
    if (behaviour.emptyOutput) {
        script << ": > \"$output\"\n";
    } else if (behaviour.writeOutput) {
        script << "printf encoded > \"$output\"\n";
    }
    script << "exit " << behaviour.exitCode << "\n";
    WriteFakeTranscoder(ProgramFolder(), script.str());
}

std::vector<std::string> CommandBench::TranscoderArguments() const {
    return RecordedArguments(ProgramFolder());
}

bool CommandBench::TranscoderRan() const {
    // Whether the fake ran is judged only by its "arguments" file in the program folder.
    return Exists(ProgramFolder() + "arguments");
}

QStringList CommandBench::Listing() const {
    QStringList entries;
    const QDir root(QString::fromStdString(Folder()));
    // Hidden and system entries are listed too, so a leftover dot file still shows up.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        // The fake's own files under "prog/" are left out of the comparison.
        if (relative == QLatin1String("prog") || relative.startsWith(QLatin1String("prog/"))) continue;
        const QFileInfo info(path);
        // A real folder becomes "a/", anything else "a/b.wav 1234" with its byte size, so a file
        // rewritten at another size also differs.
        entries << (info.isDir() && !info.isSymLink() ? relative + QLatin1Char('/')
                                                      : relative + QLatin1Char(' ') + QString::number(info.size()));
    }
    // Sorting makes the list independent of the iterator's order.
    entries.sort();
    return entries;
}

DropResult DropOnto(TForm1& form, QWidget* over, const QMimeData& data) {
    // The window's QWindow finds the widget under the point that takes drops.
    const QPoint place = over->mapTo(&form, QPoint(over->width() / 2, over->height() / 2));
    DropResult result;
    QDragEnterEvent enter(place, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.windowHandle(), &enter);
    result.entered = enter.isAccepted();
    QDropEvent drop(QPointF(place), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent even when the enter was refused, so the result reports each step on its
    // own.
    QCoreApplication::sendEvent(form.windowHandle(), &drop);
    result.dropped = drop.isAccepted();
    return result;
}

DropResult DropFileOnto(TForm1& form, QWidget* over, const std::string& fileName) {
    // As a file manager offers it: the address list, and the address as text.
    const QUrl address = QUrl::fromLocalFile(QString::fromStdString(fileName));
    QMimeData data;
    data.setUrls({address});
    data.setText(address.toString() + QStringLiteral("\r\n"));
    return DropOnto(form, over, data);
}

namespace {

void PutLittleEndian(std::string& bytes, std::uint32_t value, int count) {
    // Lowest byte first; e.g. value 0x1234 with count 2 appends 0x34 then 0x12. Bits above count
    // bytes are dropped.
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string WaveHeaderBytes(std::int32_t sampleRate, std::uint32_t dataBytes) {
    std::string bytes = "RIFF";
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk (24) and the
    // data chunk header (8), 36 bytes, plus the samples.
    PutLittleEndian(bytes, dataBytes + 36, 4);
    bytes += "WAVEfmt ";
    PutLittleEndian(bytes, 16, 4);
    PutLittleEndian(bytes, 1, 2);  // integer PCM
    PutLittleEndian(bytes, 2, 2);  // stereo
    PutLittleEndian(bytes, static_cast<std::uint32_t>(sampleRate), 4);
    // Bytes per second are the rate times 2 channels times 2 bytes, so 44100 gives 176400; the 4
    // below is one such frame.
    PutLittleEndian(bytes, static_cast<std::uint32_t>(sampleRate) * 4, 4);
    PutLittleEndian(bytes, 4, 2);
    PutLittleEndian(bytes, 16, 2);
    bytes += "data";
    PutLittleEndian(bytes, dataBytes, 4);
    return bytes;
}

std::string ToneWave(std::int32_t sampleRate, std::uint32_t frames) {
    std::string bytes = WaveHeaderBytes(sampleRate, frames * 4);
    const double pi = std::acos(-1.0);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const auto left = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * pi * 440 * t)));
        const auto right = static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * pi * 660 * t)));
        // Amplitude 10000 keeps every value inside int16, and the cast to uint16 keeps its two's
        // complement bits for the byte writer.
        PutLittleEndian(bytes, static_cast<std::uint16_t>(left), 2);
        PutLittleEndian(bytes, static_cast<std::uint16_t>(right), 2);
    }
    return bytes;
}

std::optional<std::string> SettingsValue(const std::string& settingsPath, const std::string& key) {
    return IniFile::Load(settingsPath).Read("sondrel", key);
}

QString FiguresAfterMeasuring(TForm1& form) {
    const bool ended =
        QTest::qWaitFor([&] { return form.LabelLoudness->text() != QLatin1String("Measuring loudness..."); }, 20000);
    // On timeout a fixed text is returned, so a comparison fails showing it instead of the stale
    // caption.
    return ended ? form.LabelLoudness->text() : QStringLiteral("(still measuring)");
}

QString WrittenStatus(const std::string& outputName) {
    // Only the file name part counts: "/x/y/out.mp3" gives "Status: File written! out.mp3".
    return QStringLiteral("Status: File written! ") + QFileInfo(QString::fromStdString(outputName)).fileName();
}
