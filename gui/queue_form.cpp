/*
 * Runs a list of input files through a converter program, several at a time, in a window of its
 * own. Files are added by AddFiles or by dropping them. Start takes a QueueRun with one job per
 * entry and launches jobs up to the run's parallel limit. LookAtJobs runs on a 100 ms timer and on
 * each job's end descriptor. It reads progress and stage lines, ends finished jobs through EndJob
 * and starts the next ones, and EndRunIfDone then closes the run and emits Finished. entries_ and
 * the rows of ListFiles stay parallel, with row i showing entry i through ShowEntry.
 */
#include "queue_form.h"

#include <signal.h>

#include <QCloseEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "file_dialogs.h"

namespace {

// How often the progress of the running files is looked at; their ends are
// seen at once where the kernel gives a descriptor for them.
constexpr int kLookMilliseconds = 100;

QString Quoted(const QString& name) {
    return QStringLiteral("'") + name + QStringLiteral("'");
}

QString Files(std::size_t count) {
    // Example: 1 gives "1 file", 3 gives "3 files".
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// The lines of a converter's stderr without its name in front; the input's
// name that a batch would put there goes too, as the entry names the file.
QStringList ConverterLines(const std::string& messages, const QString& inputName) {
    const QString prefix = QString::fromLatin1(kConverterName) + QStringLiteral(": ");
    const QString named = Quoted(inputName) + QStringLiteral(": ");
    QStringList lines;
    // Each line loses a leading converter name with ": " and then a leading quoted input name, so
    // "'in.wav': warning: clipped" becomes "warning: clipped". Empty lines are dropped.
    for (QString line : QString::fromLocal8Bit(messages).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix)) line.remove(0, prefix.size());
        if (line.startsWith(named)) line.remove(0, named.size());
        lines << line;
    }
    return lines;
}

bool IsWarning(const QString& line) {
    // A warning either starts the line or follows a prefix that ends in ": ".
    return line.startsWith(QStringLiteral("warning: ")) || line.contains(QStringLiteral(": warning: "));
}

// What a failed converter said: its last line that is no warning and no
// hint at --help.
QString FailureLine(const QStringList& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!IsWarning(*line) && !line->startsWith(QStringLiteral("Try '"))) return *line;
    }
    // When every line is a warning or a hint, the last line is still given; with no lines at all,
    // a fixed text is given.
    return lines.isEmpty() ? QStringLiteral("the conversion failed") : lines.back();
}

}  // namespace

QStringList QueueableFiles(const QStringList& names) {
    const QStringList patterns = MediaFilePatterns();
    QStringList files;
    for (const QString& name : names) {
        // Anything that is not a folder passes unchecked, whatever its extension.
        if (!QFileInfo(name).isDir()) {
            files << name;
            continue;
        }
        QStringList found;
        // Folders are searched, with their subfolders, for readable files that match
        // MediaFilePatterns. Each folder's finds are sorted, but the folders keep their given
        // order.
        QDirIterator entries(name, patterns, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (entries.hasNext()) found << entries.next();
        found.sort();
        files << found;
    }
    return files;
}

TQueueForm::TQueueForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("QueueForm"));
    setWindowTitle(QStringLiteral("Sondrel queue"));
    setAcceptDrops(true);
    resize(420, 300);

    ListFiles = new QListWidget(this);
    ListFiles->setObjectName(QStringLiteral("ListFiles"));
    ListFiles->setAccessibleName(QStringLiteral("Files in the queue"));
    ListFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListFiles->setTextElideMode(Qt::ElideMiddle);

    LabelSummary = new QLabel(this);
    LabelSummary->setObjectName(QStringLiteral("LabelSummary"));
    LabelSummary->setWordWrap(true);
    LabelSummary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // Each button is named for lookup and wired straight to its handler member.
    const auto button = [this](const char* name, const QString& caption, void (TQueueForm::*handler)()) {
        auto* created = new QPushButton(caption, this);
        created->setObjectName(QString::fromLatin1(name));
        connect(created, &QPushButton::clicked, this, handler);
        return created;
    };
    ButtonConvert = button("ButtonConvert", QStringLiteral("&Convert..."), &TQueueForm::ButtonConvertClick);
    ButtonRemove = button("ButtonRemove", QStringLiteral("&Remove"), &TQueueForm::ButtonRemoveClick);
    ButtonClear = button("ButtonClear", QStringLiteral("C&lear"), &TQueueForm::ButtonClearClick);
    ButtonStop = button("ButtonStop", QStringLiteral("&Stop"), &TQueueForm::ButtonStopClick);
    ButtonConvert->setAccessibleDescription(
        QStringLiteral("Converts every file with the main window's settings into one folder"));
    ButtonStop->setAccessibleDescription(
        QStringLiteral("Stops after the files in progress; a second time stops them at once"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonConvert);
    buttons->addWidget(ButtonRemove);
    buttons->addWidget(ButtonClear);
    buttons->addStretch();
    buttons->addWidget(ButtonStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListFiles);
    layout->addWidget(LabelSummary);
    layout->addLayout(buttons);

    lookTimer_ = new QTimer(this);
    lookTimer_->setInterval(kLookMilliseconds);
    connect(lookTimer_, &QTimer::timeout, this, [this] { LookAtJobs(); });
    ApplyButtonRules();
}

TQueueForm::~TQueueForm() {
    // Stops any run and waits for its converting processes before the form goes.
    StopNow();
}

int TQueueForm::AddFiles(const QStringList& names) {
    // The list cannot change while a run reads it, so nothing is added and 0 is returned.
    if (running_) return 0;
    // A finished run's entries make way for the new ones.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [](const Entry& entry) { return entry.state != State::Waiting; })) {
        // Any entry that is not Waiting marks a finished run, whose whole list is cleared first.
        ButtonClearClick();
    }
    int added = 0;
    for (const QString& name : QueueableFiles(names)) {
        const QString fullName = QFileInfo(name).absoluteFilePath();
        // Names are compared as absolute paths, so the same file given twice, or under two
        // relative names, is queued once.
        if (FileNames().contains(fullName)) continue;
        entries_.emplace_back(fullName);
        // A blank row is added first, so that ShowEntry finds row i for entry i and fills it.
        ListFiles->addItem(QString());
        ShowEntry(entries_.size() - 1);
        ++added;
    }
    LabelSummary->setText(entries_.empty() ? QString() : Files(entries_.size()) + QStringLiteral(" in the queue"));
    ApplyButtonRules();
    return added;
}

QStringList TQueueForm::FileNames() const {
    QStringList names;
    for (const Entry& entry : entries_) names << entry.inputName;
    return names;
}

bool TQueueForm::IsEmpty() const {
    return entries_.empty();
}

void TQueueForm::ShowBeside(const QWidget* mainWindow) {
    if (!placed_ && mainWindow != nullptr) {
        placed_ = true;
        const QRect main = mainWindow->frameGeometry();
        // The window goes 8 pixels right of the main window, level with its top. If it would pass
        // the screen's right edge, it goes 8 pixels to the main window's left instead, but no
        // further left than the screen's edge. Example: main window from x 100 to 900, queue 420
        // wide, screen from 0 to 1279: 908 + 420 passes 1279, so x becomes max(0, -328) = 0.
        // placed_ limits this to the first showing.
        QPoint place(main.right() + 8, main.top());
        if (const QScreen* screen = mainWindow->screen()) {
            const QRect room = screen->availableGeometry();
            if (place.x() + width() > room.right()) place.setX(std::max(room.left(), main.left() - width() - 8));
        }
        move(place);
    }
    show();
    raise();
}

// ---------------------------------------------------------------------------
// A run.

void TQueueForm::Start(QueueRun run) {
    // A run needs one job per entry, matched by index. A mismatched run, or one given while
    // another is going, is ignored.
    if (running_ || run.jobs.size() != entries_.size()) return;
    run_ = std::move(run);
    running_ = true;
    stopping_ = Stopping::No;
    nextJob_ = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Each entry is reset to Waiting with its name only, dropping the states and messages of
        // an earlier run.
        entries_[i] = Entry(entries_[i].inputName);
        ShowEntry(i);
    }
    LabelSummary->setText(QStringLiteral("Converting %1 into %2. Escape stops after the files in progress.")
                              .arg(Files(entries_.size()), Quoted(run_.outputFolder)));
    ApplyButtonRules();
    StartNextJobs();
    lookTimer_->start();
    // Ends the run at once when there was nothing to start, as with an empty queue.
    EndRunIfDone();
}

void TQueueForm::StartNextJobs() {
    const auto converting = [this] {
        return std::count_if(entries_.begin(), entries_.end(),
                             [](const Entry& entry) { return entry.state == State::Converting; });
    };
    // Keeps at most parallelJobs entries converting, taken in list order. With a limit of 2 and
    // five entries, entries 0 and 1 start now, and each end lets the next one in. Nothing more
    // starts once a stop is asked for.
    while (stopping_ == Stopping::No && nextJob_ < entries_.size() && converting() < run_.parallelJobs) {
        StartJob(nextJob_++);
    }
}

void TQueueForm::StartJob(std::size_t index) {
    Entry& entry = entries_[index];
    // The single-file form with the window's settings; "--" lets names that
    // begin with "-" through as names.
    std::vector<std::string> arguments = run_.converterOptions;
    arguments.insert(arguments.end(),
                     {kReportProgressOption, "--", run_.jobs[index].inputName, run_.jobs[index].outputName});
    ChildStartOptions options;
    options.captureErrors = true;
    options.captureProgress = true;
    entry.process.emplace(StartChildProgram(run_.converterPath, arguments, options));
    entry.state = State::Converting;
    // Where the process gives an end descriptor, a notifier wakes LookAtJobs as soon as the job
    // ends; otherwise the timer finds the end on its next tick.
    if (entry.process->EndedDescriptor() >= 0) {
        entry.ended = std::make_unique<QSocketNotifier>(entry.process->EndedDescriptor(), QSocketNotifier::Read);
        connect(entry.ended.get(), &QSocketNotifier::activated, this, [this] { LookAtJobs(); });
    }
    ShowEntry(index);
}

void TQueueForm::LookAtJobs() {
    bool anyEnded = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.state != State::Converting) continue;
        const int percent = entry.process->ReadProgress();
        for (auto line = entry.process->OutputLines().rbegin(); line != entry.process->OutputLines().rend(); ++line) {
            // The newest stage line wins, so the lines are searched from the last one back.
            if (line->rfind(kStageLinePrefix, 0) == 0) {
                // "encoding out.mp3" shows as "encoding": the entry names its file.
                const QString stage = QString::fromLocal8Bit(line->substr(std::string(kStageLinePrefix).size()));
                entry.stage = stage.section(QLatin1Char(' '), 0, 0);
                break;
            }
        }
        entry.percent = percent;
        // An ended job is judged and its process released; the loop still looks at the remaining
        // entries before any new job starts.
        if (entry.process->HasEnded()) {
            EndJob(entry);
            anyEnded = true;
        }
        ShowEntry(i);
    }
    // New jobs start only after the pass, so a job started here is first looked at on the next
    // call.
    if (anyEnded) {
        StartNextJobs();
        EndRunIfDone();
    }
}

void TQueueForm::EndJob(Entry& entry) {
    // The notifier is dropped before the process it watches.
    entry.ended.reset();
    std::string messages;
    // SIGTERM is passed only after an immediate stop, the only case in which this form signals its
    // processes.
    const JobResult result = JudgeJob(*entry.process, stopping_ == Stopping::Now ? SIGTERM : 0, messages);
    const QStringList lines = ConverterLines(messages, entry.inputName);
    entry.fullMessages = lines.join(QLatin1Char('\n'));
    switch (result) {
    case JobResult::Converted: {
        entry.state = State::Done;
        QStringList warnings;
        for (const QString& line : lines) {
            // Each warning keeps its text from "warning: " on, so "x: warning: low level" becomes
            // "warning: low level". Several warnings are joined with "; ".
            if (IsWarning(line)) warnings << line.mid(line.indexOf(QStringLiteral("warning: ")));
        }
        entry.message = warnings.join(QStringLiteral("; "));
        break;
    }
    case JobResult::Failed:
        entry.state = State::Failed;
        entry.message = FailureLine(lines);
        break;
    case JobResult::Stopped: entry.state = State::Stopped; break;
    }
    entry.process.reset();
}

void TQueueForm::EndRunIfDone() {
    if (!running_) return;
    // The run ends only when no entry is converting and either a stop was asked for or every entry
    // has been started.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [](const Entry& entry) { return entry.state == State::Converting; })) {
        return;
    }
    if (stopping_ == Stopping::No && nextJob_ < entries_.size()) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].state == State::Waiting) {
            // Entries that a stop kept from starting are marked NotConverted.
            entries_[i].state = State::NotConverted;
            ShowEntry(i);
        }
    }
    lookTimer_->stop();
    running_ = false;
    const QString summary = Summary();
    LabelSummary->setText(summary);
    ApplyButtonRules();
    // Finished is emitted after the buttons and the summary are up to date.
    emit Finished();
}

std::size_t TQueueForm::Count(State state) const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [state](const Entry& entry) { return entry.state == state; }));
}

QString TQueueForm::ShortSummary() const {
    const std::size_t done = Count(State::Done);
    const std::size_t failed = Count(State::Failed);
    const std::size_t total = entries_.size();
    // Failures are counted only when there are some. Without a stop, all done gives "3 files
    // converted", and otherwise "2 of 3 converted, 1 failed".
    if (stopping_ != Stopping::No) {
        return failed > 0 ? QStringLiteral("Stopped: %1 done, %2 failed").arg(done).arg(failed)
                          : QStringLiteral("Stopped: %1 of %2 converted").arg(done).arg(total);
    }
    if (done == total) return Files(total) + QStringLiteral(" converted");
    return QStringLiteral("%1 of %2 converted, %3 failed").arg(done).arg(total).arg(failed);
}

QString TQueueForm::Summary() const {
    const std::size_t done = Count(State::Done);
    const std::size_t failed = Count(State::Failed);
    const std::size_t total = entries_.size();
    const QString into = QStringLiteral(" converted into ") + Quoted(run_.outputFolder);
    QString summary;
    if (stopping_ != Stopping::No) {
        // Example: 5 files, 3 done, 1 failed, run stopped: "Stopped: 3 of 5 files converted into
        // 'out', 1 not converted, 1 failed: 'a.wav'." The not-converted count takes in stopped and
        // never-started entries alike.
        summary = QStringLiteral("Stopped: %1 of %2%3, %4 not converted")
                      .arg(done)
                      .arg(Files(total), into)
                      .arg(total - done - failed);
        if (failed > 0) summary += QStringLiteral(", %1 failed").arg(failed);
    } else if (failed > 0) {
        summary = QStringLiteral("%1 of %2%3, %4 failed").arg(done).arg(Files(total), into).arg(failed);
    } else {
        summary = Files(total) + into;
    }
    if (failed > 0) {
        QStringList names;
        for (const Entry& entry : entries_) {
            if (entry.state == State::Failed) names << Quoted(QFileInfo(entry.inputName).fileName());
        }
        summary += QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
    return summary + QStringLiteral(".");
}

// The entry's own text says its state, so that it shows and is read out
// alike; the hint holds the full name and all the converter said.
void TQueueForm::ShowEntry(std::size_t index) {
    const Entry& entry = entries_[index];
    QString state;
    switch (entry.state) {
    case State::Waiting: state = QStringLiteral("waiting"); break;
    case State::Converting:
        state = entry.stage.isEmpty() ? QStringLiteral("starting") : entry.stage;
        // A negative percent hides the figure, giving "encoding" rather than "encoding 42 %".
        if (entry.percent >= 0) state += QStringLiteral(" %1 %").arg(entry.percent);
        break;
    case State::Done: state = QStringLiteral("done"); break;
    case State::Failed: state = QStringLiteral("failed"); break;
    case State::Stopped: state = QStringLiteral("stopped"); break;
    case State::NotConverted: state = QStringLiteral("not converted"); break;
    }
    if (!entry.message.isEmpty()) state += QStringLiteral(": ") + entry.message;
    QListWidgetItem* item = ListFiles->item(static_cast<int>(index));
    const QString text = QFileInfo(entry.inputName).fileName() + QStringLiteral(" \u2014 ") + state;
    // Unchanged text ends the call here, so a tick that changes nothing sets nothing on the item.
    if (item->text() == text) return;
    item->setText(text);
    const QString hint =
        entry.fullMessages.isEmpty() ? entry.inputName : entry.inputName + QLatin1Char('\n') + entry.fullMessages;
    item->setToolTip(hint);
    item->setData(Qt::AccessibleDescriptionRole, hint);
}

void TQueueForm::ApplyButtonRules() {
    ButtonConvert->setEnabled(!running_ && !entries_.empty());
    ButtonRemove->setEnabled(!running_ && !entries_.empty());
    ButtonClear->setEnabled(!running_ && !entries_.empty());
    // Stop stays usable after the first press, for the second press that stops at once.
    ButtonStop->setEnabled(running_ && stopping_ != Stopping::Now);
}

// ---------------------------------------------------------------------------
// Stopping.

void TQueueForm::FormEscape() {
    if (!running_) return;
    // The first press lets the running files finish and starts no more. The second sends SIGTERM
    // to each started converter that has not ended, and disables Stop.
    if (stopping_ == Stopping::No) {
        stopping_ = Stopping::AfterCurrent;
        LabelSummary->setText(QStringLiteral("Stopping after the files in progress; Escape again stops them at once."));
    } else {
        stopping_ = Stopping::Now;
        LabelSummary->setText(QStringLiteral("Stopping..."));
        // Each converter removes its unfinished output on SIGTERM; the ends
        // are collected as they come.
        for (Entry& entry : entries_) {
            if (entry.state == State::Converting && entry.process->Started() && !entry.process->HasEnded()) {
                kill(entry.process->Pid(), SIGTERM);
            }
        }
    }
    ApplyButtonRules();
    // With nothing converting, a stop ends the run right here.
    EndRunIfDone();
}

void TQueueForm::StopNow() {
    if (!running_) return;
    // Setting AfterCurrent first makes FormEscape take its immediate branch whatever the state
    // was, so the processes get SIGTERM.
    stopping_ = Stopping::AfterCurrent;
    FormEscape();
    // Each process is waited for here, as the window goes.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].state != State::Converting) continue;
        // This blocks until each converter ends; EndJob then judges it with SIGTERM, since the
        // stop was immediate.
        entries_[i].process->Wait();
        EndJob(entries_[i]);
        ShowEntry(i);
    }
    EndRunIfDone();
}

void TQueueForm::ButtonStopClick() {
    FormEscape();
}

// ---------------------------------------------------------------------------
// Editing the list.

void TQueueForm::ButtonRemoveClick() {
    if (running_) return;
    QList<int> rows;
    for (const QListWidgetItem* item : ListFiles->selectedItems()) rows << ListFiles->row(item);
    // Without a selection, the current row is removed.
    if (rows.isEmpty() && ListFiles->currentRow() >= 0) rows << ListFiles->currentRow();
    // Rows are removed from the highest down, so each removal leaves the rows still to come in
    // place, and entries_ loses the same index as the list.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows) {
        delete ListFiles->takeItem(row);
        entries_.erase(entries_.begin() + row);
    }
    LabelSummary->setText(entries_.empty() ? QString() : Files(entries_.size()) + QStringLiteral(" in the queue"));
    ApplyButtonRules();
}

void TQueueForm::ButtonClearClick() {
    if (running_) return;
    entries_.clear();
    ListFiles->clear();
    LabelSummary->clear();
    ApplyButtonRules();
}

void TQueueForm::ButtonConvertClick() {
    emit ConvertRequested();
}

void TQueueForm::keyPressEvent(QKeyEvent* event) {
    // Escape acts only during a run and Delete only outside one; other keys go to QWidget.
    if (event->key() == Qt::Key_Escape && running_) {
        FormEscape();
        return;
    }
    if (event->key() == Qt::Key_Delete && !running_) {
        ButtonRemoveClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TQueueForm::closeEvent(QCloseEvent* event) {
    // Closing an idle queue empties it; during a run the entries are kept.
    if (!running_) ButtonClearClick();
    event->accept();
}

void TQueueForm::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is refused during a run or when it holds no local file.
    if (!running_ && !DroppedNames(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TQueueForm::dropEvent(QDropEvent* event) {
    if (running_) return;
    const QStringList names = DroppedNames(event->mimeData());
    if (names.isEmpty()) return;
    event->acceptProposedAction();
    AddFiles(names);
}
