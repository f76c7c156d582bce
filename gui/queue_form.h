// The queue: a small window beside the main one that lists files to convert
// with the main window's settings into one folder, converts them (several at
// once, each by a converter process of its own) and shows each file's state
// as its entry's own text: waiting, its progress, done, or failed with the
// converter's message.
#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch_jobs.h"
#include "child_process.h"

class QLabel;
class QListWidget;
class QPushButton;

class QTimer;

// The audio and video files among `names`: a file as it is, a folder by the
// files in it and in its folders below whose names end in one of the Open
// dialog's "Video and audio files" extensions (any letter case), sorted by
// name. A name that is neither file nor folder is taken as a file (its
// conversion then says what is wrong with it).
QStringList QueueableFiles(const QStringList& names);

// What a run of the queue is to do.
struct QueueRun {
    std::vector<BatchJob> jobs;                 // one for each entry, in order
    std::vector<std::string> converterOptions;  // the settings, as the converter's options
    std::string converterPath;
    int parallelJobs = 1;
    QString outputFolder;  // for the summary
};

class TQueueForm : public QWidget {
    Q_OBJECT

public:
    explicit TQueueForm(QWidget* parent = nullptr);
    // A run still going is stopped at once.
    ~TQueueForm() override;

    // Appends `names` (see QueueableFiles) but those listed already; nothing
    // while a run goes on. Returns how many were added.
    int AddFiles(const QStringList& names);
    QStringList FileNames() const;
    bool IsEmpty() const;
    bool IsRunning() const { return running_; }

    // Converts every entry; `run.jobs` holds one job for each, in order.
    void Start(QueueRun run);
    // Escape: the first stops the queue after the files in progress, the
    // second stops them at once (each converter removes what it had begun;
    // an older output of that name stays as it was).
    void FormEscape();
    // The main window closes: the files in progress are stopped at once.
    void StopNow();

    // How the last run ended, naming the files that failed: "18 of 20
    // files converted into 'out', 2 failed: 'a.wav', 'b.mkv'."; and in
    // short, to fit the main window's status line: "18 of 20 converted,
    // 2 failed", "Stopped: 3 of 20 converted".
    QString Summary() const;
    QString ShortSummary() const;

    // Shows the queue window beside `mainWindow`, unless it is up already.
    void ShowBeside(const QWidget* mainWindow);

    // Event handlers.
    void ButtonStopClick();
    void ButtonRemoveClick();
    void ButtonClearClick();
    void ButtonConvertClick();

    // The list, one entry a file.
    QListWidget* ListFiles;
    // What the run came to; while it runs, what Escape does.
    QLabel* LabelSummary;
    QPushButton* ButtonConvert;
    QPushButton* ButtonRemove;
    QPushButton* ButtonClear;
    QPushButton* ButtonStop;

signals:
    // "Convert..." was clicked: the main window asks where to and starts.
    void ConvertRequested();
    // A run has ended (Summary() says how).
    void Finished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Closing the window empties the queue, unless it runs.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class State { Waiting, Converting, Done, Failed, Stopped, NotConverted };
    struct Entry {
        explicit Entry(QString name) : inputName(std::move(name)) {}
        QString inputName;
        State state = State::Waiting;
        std::optional<ChildProcess> process;
        std::unique_ptr<QSocketNotifier> ended;
        QString stage;
        int percent = -1;
        // What the converter said: a failure's message, a warning.
        QString message;
        QString fullMessages;
    };
    // How far a stop has gone: none asked, after the files in progress, at once.
    enum class Stopping { No, AfterCurrent, Now };

    void StartNextJobs();
    void StartJob(std::size_t index);
    // Looks at every running job: its progress and whether it has ended.
    void LookAtJobs();
    void EndJob(Entry& entry);
    void EndRunIfDone();
    void ShowEntry(std::size_t index);
    void ApplyButtonRules();
    std::size_t Count(State state) const;

    std::vector<Entry> entries_;
    QueueRun run_;
    bool running_ = false;
    Stopping stopping_ = Stopping::No;
    std::size_t nextJob_ = 0;
    QTimer* lookTimer_;
    bool placed_ = false;
};
