// What the window's command tests share: a fresh folder and window per test,
// file dialogs answered by the test, error boxes caught, a fake besweet.exe
// that records how it was called, and the status texts as they were set.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

#include "Unit1.h"
#include "error_box.h"
#include "file_dialogs.h"
#include "temp_folder.h"

// Answers the window's dialogs from two queues; an empty queue cancels.
// Notes where each dialog was asked to start.
class ScriptedDialogs : public FileDialogs {
public:
    std::optional<QString> AskOpenFileName(const QString& startFolder) override {
        ++openCalls;
        openStartFolder = startFolder;
        return Next(openAnswers);
    }
    std::optional<QString> AskSaveFileName(const QString& startFolder, const QString& suggestedName) override {
        ++saveCalls;
        saveStartFolder = startFolder;
        saveSuggestedName = suggestedName;
        return Next(saveAnswers);
    }

    // Several names when the test gives them, else the one of AskOpenFileName.
    QStringList AskOpenFileNames(const QString& startFolder) override {
        if (openManyAnswers.empty()) return FileDialogs::AskOpenFileNames(startFolder);
        ++openCalls;
        const QStringList answer = openManyAnswers.front();
        openManyAnswers.pop_front();
        return answer;
    }
    std::optional<QueueOutput> AskQueueOutput(const QString& startFolder) override {
        ++queueCalls;
        queueStartFolder = startFolder;
        if (queueAnswers.empty()) return std::nullopt;
        const std::optional<QueueOutput> answer = queueAnswers.front();
        queueAnswers.pop_front();
        return answer;
    }

    std::optional<int> AskTrack(const QStringList& tracks, int preselected) override {
        trackQuestions << tracks;
        trackPreselected = preselected;
        if (trackAnswers.empty()) return preselected;
        const std::optional<int> answer = trackAnswers.front();
        trackAnswers.pop_front();
        return answer;
    }

    std::deque<QStringList> openManyAnswers;
    std::deque<std::optional<QueueOutput>> queueAnswers;  // empty: cancel
    int queueCalls = 0;
    QString queueStartFolder;
    std::deque<std::optional<int>> trackAnswers;  // empty: the preselected track
    QList<QStringList> trackQuestions;
    int trackPreselected = -1;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    int openCalls = 0;
    int saveCalls = 0;
    QString openStartFolder;
    QString saveStartFolder;
    QString saveSuggestedName;

private:
    static std::optional<QString> Next(std::deque<std::optional<QString>>& answers);
};

// Collects the texts of the error boxes instead of showing them.
class ErrorBoxCapture {
public:
    ErrorBoxCapture();
    ~ErrorBoxCapture();
    ErrorBoxCapture(const ErrorBoxCapture&) = delete;
    ErrorBoxCapture& operator=(const ErrorBoxCapture&) = delete;
    QStringList texts;

private:
    ErrorBoxPresenter previous_;
};

// One text that LabelStatus took, with the two command buttons' state at
// that moment.
struct StatusChange {
    QString text;
    bool openEnabled;
    bool saveEnabled;
};

// Records every text that the window's LabelStatus is given, the moment it
// is given. The label is made selectable for that: its text then lives in a
// document that is refilled, with a signal, each time the window sizes the
// label to a new caption.
class StatusRecorder {
public:
    explicit StatusRecorder(TForm1& form);
    ~StatusRecorder();
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;

    QStringList Texts() const;
    std::vector<StatusChange> changes;
    // Called after a change has been recorded.
    std::function<void(const QString&)> onChange;

private:
    void Look();
    TForm1& form_;
    QString last_;
    QMetaObject::Connection connection_;
};

// How the fake transcoder behaves.
struct FakeTranscoder {
    // Reported first, as the real one does: "Progress: N%" lines on stdout,
    // `progressPause` seconds apart.
    std::vector<int> progress;
    double progressPause = 0;
    double sleepSeconds = 0;
    // Written to stderr before it ends (no single quotes in it).
    std::string errorText;
    int exitCode = 0;
    bool writeOutput = true;
    // Creates the output but leaves it empty.
    bool emptyOutput = false;
    bool killItself = false;
};

// A folder with its own settings file and a window reading it; the window's
// transcoder folder is the subfolder "prog/".
class CommandBench {
public:
    CommandBench();
    ~CommandBench();

    // The folder's full name, ending in "/", and names in it.
    std::string Folder() const;
    std::string operator/(const std::string& name) const { return Folder() + name; }
    std::string ProgramFolder() const { return Folder() + "prog/"; }
    std::string SettingsPath() const { return Folder() + "tresmark.ini"; }

    // Runs the commands through their buttons, so that an error goes to the
    // error box; the dialog answers `name` (nothing: cancel).
    void Open(const std::optional<std::string>& name);
    void Save(const std::optional<std::string>& name);

    // Puts a fake besweet.exe into ProgramFolder(). It records its
    // arguments, copies the file after "-input" to "prog/seen-input" (or
    // leaves "prog/input-missing"), notes whether "Brolix.Tmp" lay in the
    // output folder ("prog/temporary-present"), and then behaves as told.
    void InstallFakeTranscoder(const FakeTranscoder& behaviour = {});
    // The arguments the fake was started with; empty when it never ran.
    std::vector<std::string> TranscoderArguments() const;
    bool TranscoderRan() const;

    // Every file below Folder() with its size, and every folder (ending in
    // "/"), but "prog/" and what is in it; sorted. For checking that nothing
    // was touched.
    QStringList Listing() const;

    ScriptedDialogs dialogs;
    ErrorBoxCapture errors;
    std::unique_ptr<TForm1> form;

private:
    TempFolder folder_;
};

// Drags `data` over the widget `over` of the window and drops it there,
// through Qt's drag-and-drop events as the platform delivers them; says
// whether the window took the drag and the drop. A taken file is opened
// once the event loop has had a turn.
struct DropResult {
    bool entered = false;
    bool dropped = false;
};
DropResult DropOnto(TForm1& form, QWidget* over, const QMimeData& data);
// The same with one local file.
DropResult DropFileOnto(TForm1& form, QWidget* over, const std::string& fileName);

// A canonical 44-byte header followed by `frames` frames of a 440 Hz tone
// (left) and 660 Hz tone (right) at about a third of full scale.
std::string ToneWave(std::int32_t sampleRate, std::uint32_t frames);
// The header alone, with the given sample rate (any bit pattern) and sizes.
std::string WaveHeaderBytes(std::int32_t sampleRate, std::uint32_t dataBytes);

// Waits until the loudness measurement that an Open started has ended, and
// returns what the window shows of it then: the figures, or nothing when
// the file could not be measured.
QString FiguresAfterMeasuring(TForm1& form);

// The status line after a Save that wrote `outputName` (a short name).
QString WrittenStatus(const std::string& outputName);

// A value of the settings file's section "sondrel"; nothing when missing.
std::optional<std::string> SettingsValue(const std::string& settingsPath, const std::string& key);
