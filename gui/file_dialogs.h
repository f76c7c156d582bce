// The dialogs of the window's commands, behind one small interface so that
// a test can answer them without a person.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QMimeData;

// The file patterns of the audio and video files the program reads, for the
// Open dialog's first filter and for the folders given to the queue:
// "*.mkv", "*.wav", ...
QStringList MediaFilePatterns();

// The local files and folders among the addresses of a drag.
QStringList DroppedNames(const QMimeData* data);

// Where the queue's files go, and their type: "wav", "mp2", "mp3" or "ac3".
struct QueueOutput {
    QString folder;
    QString extension;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The input file's name, or nothing when the user cancelled. The dialog
    // starts in `startFolder` (empty or missing: where it stood last).
    virtual std::optional<QString> AskOpenFileName(const QString& startFolder) = 0;
    // The Open command's question: one input file or several (they go to
    // the queue); empty when the user cancelled. A dialog that takes one
    // name only asks AskOpenFileName.
    virtual QStringList AskOpenFileNames(const QString& startFolder) {
        const std::optional<QString> name = AskOpenFileName(startFolder);
        return name ? QStringList{*name} : QStringList{};
    }
    // The queue's output folder and type, in one dialog that starts with
    // `startFolder`; nothing when the user cancelled.
    virtual std::optional<QueueOutput> AskQueueOutput(const QString& /*startFolder*/) { return std::nullopt; }
    // The output file's name, or nothing when the user cancelled. The dialog
    // starts in `startFolder` with `suggestedName` in its name box.
    virtual std::optional<QString> AskSaveFileName(const QString& startFolder, const QString& suggestedName) = 0;
    // Which of a file's audio tracks (one line each) to read: its index, or
    // nothing when the user cancelled. `preselected` is chosen at first.
    // Without a person to ask, the preselected one.
    virtual std::optional<int> AskTrack(const QStringList& /*tracks*/, int preselected) { return preselected; }
};

// The real dialogs: the window's OpenDialog1 and SaveDialog1, run modally.
// Nothing of a dialog stays on the screen once it has returned (its
// file-name completion list included).
class QtFileDialogs : public FileDialogs {
public:
    QtFileDialogs(QFileDialog* openDialog, QFileDialog* saveDialog)
        : openDialog_(openDialog), saveDialog_(saveDialog) {}
    std::optional<QString> AskOpenFileName(const QString& startFolder) override;
    // The Open dialog takes several files.
    QStringList AskOpenFileNames(const QString& startFolder) override;
    // A box of its own: the folder (typed or chosen with "Browse..."), the
    // type from the Save dialog's filters.
    std::optional<QueueOutput> AskQueueOutput(const QString& startFolder) override;
    std::optional<QString> AskSaveFileName(const QString& startFolder, const QString& suggestedName) override;
    // A small list in a box of its own, above the window.
    std::optional<int> AskTrack(const QStringList& tracks, int preselected) override;

private:
    QFileDialog* openDialog_;
    QFileDialog* saveDialog_;
};

// The extension a name filter stands for, without its point: "mp3" for
// "Mp3 Audio (*.mp3)"; empty for "All Files (*)" or a filter of several
// patterns. A save dialog adds it to a name typed without an extension.
QString NameFilterExtension(const QString& filter);
