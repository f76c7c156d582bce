// The program's one window: its controls, enabling rules, the settings file,
// and the host that the Save and the engine see while they run.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"
#include "dsp/loudness_meter.h"
#include "file_dialogs.h"
#include "peak_scan.h"
#include "save.h"
#include "settings_place.h"

class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QEventLoop;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QToolButton;
class TQueueForm;
class TTrackBarEx;

class TForm1 : public QWidget, public SaveHost {
    Q_OBJECT

public:
    // The settings file "tresmark.ini" beside the program, or in the user's
    // configuration folder when the program's folder takes no writes.
    static SettingsPlace DefaultSettingsPlace();

    // Builds the controls with their design values and runs FormCreate; the
    // window is not shown yet.
    explicit TForm1(const SettingsPlace& place = DefaultSettingsPlace(), QWidget* parent = nullptr);
    // Reads and writes the one settings file `settingsPath`.
    explicit TForm1(const QString& settingsPath, QWidget* parent = nullptr);
    ~TForm1() override;

    const SettingsPlace& Place() const { return settingsPlace_; }

    // The user's choices for one conversion, as the controls hold them.
    // Raises a usage error for a loudness target or a ceiling out of its
    // range while "Loudness" is chosen.
    SettingsTexts Settings() const;

    // The Open and Save commands ask through these; the window's own
    // OpenDialog1 and SaveDialog1 unless a test puts others in their place.
    void SetFileDialogs(FileDialogs* dialogs);
    FileDialogs& Dialogs() { return *dialogs_; }

    // The folder besweet.exe is started from: the program's own unless a
    // test names another (ending in "/").
    void SetTranscoderFolder(const std::string& folder) { transcoderFolder_ = folder; }

    // The engine had to change the output sample rate or frame rate: the
    // box shows the text it changed it to.
    void AdjustOutputRate(const std::string& text);
    void AdjustOutputFps(const std::string& text);

    // ConversionHost
    void ReportProgress(int percent) override;
    void Repaint() override;
    bool StopRequested() override;

    // SaveHost
    void BeginStage(SaveStage stage) override;
    void ShowCorrection(const StepRatio& ratio) override;
    void ShowConversion(const ConversionResult& result) override;
    ChildStartOptions TranscoderOptions(SaveStage stage) override;
    void WaitForTranscoder(ChildProcess& process, SaveStage stage) override;

    // Event handlers.
    void ButtonOpenClick();
    void ButtonSaveClick();
    void CheckLockClick();
    void CheckVolumeClick();
    void CheckSamplingClick();
    void CheckFrameClick();
    void FormCreate();
    void FormClose(QCloseEvent* event);
    void CheckDCClick();
    void TrackBarDRCChange();
    // "Loudness" chosen or left: the L/R and R boxes change between the
    // percentages and the loudness target with its true-peak ceiling.
    void RadioButton3Click();
    // Opens the folder of the last finished Save's output in the desktop's
    // file manager.
    void ButtonShowFolderClick();
    // The queue's run has ended: the status line says how, and its folder
    // is offered.
    void QueueFinished();
    // A file dropped onto the window is opened as the Open command does;
    // several, or a folder, fill the queue.
    void FormDragEnter(QDragEnterEvent* event);
    void FormDragDrop(QDropEvent* event);
    // The program was started with file names (`sondrel FILE...`, "Open
    // with" on the desktop): one is opened as the Open command opens it,
    // several (or a folder) fill the queue.
    void FormOpenArguments(const QStringList& fileNames);
    // The background measurement of the opened file's loudness has ended
    // (`figures` empty when it failed); one that a later Open or a Save
    // cancelled is let go.
    void LoudnessMeasured(int measurement, const std::optional<LoudnessFigures>& figures);
    // Escape while a conversion or an encode runs.
    void FormEscape();
    // SIGTERM, SIGHUP or SIGINT (the end of the session, kill, Ctrl+C).
    void StopSignalArrived();

    // Controls on the window itself.
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox4;
    QLabel* LabelStatus;
    // The opened file's loudness figures, once measured.
    QLabel* LabelLoudness;
    QPushButton* ButtonOpen;
    QPushButton* ButtonSave;
    QProgressBar* ProgressBar1;
    // Beside the status line, shown while it reports a finished Save.
    QToolButton* ButtonShowFolder;
    // Sound volume.
    QCheckBox* CheckVolume;
    QCheckBox* CheckLock;
    QCheckBox* CheckDC;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QLabel* Label13;
    QLineEdit* EditLR;
    QLabel* Label11;
    QLabel* Label14;
    QLineEdit* EditR;
    QLabel* Label12;
    QLabel* Label17;
    QLabel* Label1;
    QLabel* Label9;
    QLabel* Label4;
    TTrackBarEx* TrackBarDRC;
    // Sound sampling rate.
    QCheckBox* CheckSampling;
    QLabel* Label6;
    QLabel* Label7;
    QComboBox* ComboBoxSampling;
    QLabel* Label8;
    QCheckBox* CheckQuality;
    // Video frame rate.
    QCheckBox* CheckFrame;
    QLabel* Label2;
    QComboBox* ComboBoxFrameInput;
    QLabel* Label15;
    QLabel* Label5;
    QComboBox* ComboBoxFrameOutput;
    QLabel* Label16;
    QCheckBox* CheckPitch;
    // MP2/MP3/AC3 settings.
    QLabel* Label18;
    QComboBox* ComboBoxBitrate;
    QLabel* Label3;
    // The queue of files to convert; a window of its own, shown once it
    // holds files.
    TQueueForm* QueueForm;
    // The file dialogs; they have no place on the window.
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;

    // Shared by the Open and Save commands.
    std::string inputFileName;
    // Which audio track of `inputFileName` is read: the one chosen when the
    // file has several.
    InputOptions inputOptions;
    // The loudness of `inputFileName`, once measured in the background.
    std::optional<LoudnessFigures> inputLoudness;
    PeakLevels peakLevels;

    // A label sizes itself to its caption.
    static void SetCaption(QLabel* label, const QString& caption);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // While a command's long work runs: drops the user's input during a
    // scan or a conversion, and takes Escape as a request to stop.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The long work of a Save command, during which the event filter acts.
    enum class Work { None, Converting, Transcoding };
    class WorkPhase;
    class LoudnessMeasurement;

    void BuildControls();
    void ChooseFont();
    void LoadSettings();
    void SaveSettings() const;
    void ApplyVolumeRules();
    void ApplyLockCaption();
    void ApplySamplingRule();
    void ApplyFrameRule();
    void ApplyQualityRule();
    void ApplyLoudnessLabels();
    void SetRadioButton1(bool selected);
    // The texts of the percentages and of the loudness boxes, whichever of
    // them the two edit boxes show at the moment.
    QString PercentLRText() const;
    QString PercentRText() const;
    QString LoudnessTargetText() const;
    QString TruePeakCeilingText() const;
    void SetStatus(const char* text);
    void SetStatus(const QString& text);
    // The status line after a finished Save: what was written.
    QString SavedStatusText(const std::string& outputName) const;
    // Reports a finished Save and offers its folder.
    void ShowSaved(const std::string& outputName);
    // The status line of finished work with its hint, and "Show in folder"
    // for `folder` in the progress bar's place.
    void ShowFinished(const QString& status, const QString& hint, const QString& folder);
    // Puts a text into a combo box with its beginning in view.
    static void ShowText(QComboBox* box, const QString& text);
    // The Open command once names have been chosen (by the dialog, a drop
    // or the program's arguments): one file is opened, several files or a
    // folder fill the queue.
    void OpenNames(const QStringList& chosenNames);
    // The Open command once a name has been chosen.
    void OpenInput(const QString& chosenName);
    // The Save command while the queue holds files: asks for the folder and
    // the type, checks the names and starts the run.
    void SaveQueue(const SettingsTexts& settings);
    // The track of `inputFileName` to read when it holds several.
    std::optional<AudioTrack> ChooseTrack();
    // Measures the loudness of `inputFileName` on a thread of its own;
    // the window stays free meanwhile.
    void StartMeasuring();
    // Ends a measurement still running, at once.
    void CancelMeasuring();
    // The input's figures, when they were measured from the file as it
    // still is.
    std::optional<MeasuredLoudness> KnownInputLoudness() const;
    // How the window shows a failure: a refusal or an input that is no
    // audio file in the status line, a failed encode there and in the error
    // box, everything else in the error box.
    void ShowFailure(const SondrelError& error);
    // Runs the window's events until the process has ended, sleeping in
    // between, showing its progress; true when it stopped the process on a
    // stop request.
    bool WaitForEnd(ChildProcess& process);
    // Lets the window repaint and take the events that are waiting (the
    // event filter drops the user's input).
    void HandlePendingEvents();
    // Runs a command handler; an error it raises is shown in the error box
    // and goes no further. The program ends after it when that was asked
    // for meanwhile.
    template <typename Handler>
    void RunCommand(Handler handler);
    template <typename Handler>
    void Guarded(Handler handler);

    SettingsPlace settingsPlace_;
    std::unique_ptr<LoudnessMeasurement> measurement_;
    // Counts the measurements started, so that the end of a cancelled one
    // is known.
    int measurementsStarted_ = 0;
    // The input's size and last change when it was measured.
    qint64 measuredSize_ = -1;
    qint64 measuredChange_ = -1;
    // What EditLR and EditR hold for the volume choice they do not show:
    // the percentages while "Loudness" is chosen, the loudness target and
    // the ceiling otherwise.
    QString hiddenLRText_ = QStringLiteral("-23");
    QString hiddenRText_ = QStringLiteral("-1");
    bool showsLoudness_ = false;
    std::unique_ptr<QtFileDialogs> ownDialogs_;
    FileDialogs* dialogs_ = nullptr;
    std::string transcoderFolder_;
    bool centred_ = false;
    // Where the dialogs start: the folder last opened from, the folder last
    // saved to (used before any input is chosen).
    QString openFolder_;
    QString saveFolder_;
    // The folder of the last finished Save's output.
    QString writtenFolder_;
    // The folder the running queue writes into.
    QString queueFolder_;
    // An Open or Save command is running; a file dropped meanwhile is not
    // opened.
    bool commandRunning_ = false;
    Work work_ = Work::None;
    // Escape or a stop signal asked the running work to stop.
    bool stopRequested_ = false;
    // The samples the last conversion of a Save clipped.
    std::uint64_t clippedSamples_ = 0;
    // Since the event loop last had a turn during the work, and whether the
    // progress bar or the status line changed since then.
    QElapsedTimer sinceLastTurn_;
    bool shownStateChanged_ = false;
    // The wait for the transcoder, so that a stop request can end it.
    QEventLoop* waitLoop_ = nullptr;
    QSocketNotifier* stopSignals_ = nullptr;
    // The stop signal that ends the program, 0 while none has come.
    int endingSignal_ = 0;
    // The window was closed during the wait for the transcoder: the settings are written, and
    // the program ends once the Save command has returned.
    bool closeAfterSave_ = false;
    // Set when writing the settings failed at a close: the next close ends
    // the program without trying again, so the user can always quit.
    bool closeWithoutSaving_ = false;
};
