// The program's one window: its controls, enabling rules, the settings file,
// and the host that the engine sees during a conversion.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "compressor.h"
#include "conversion_settings.h"
#include "file_dialogs.h"
#include "peak_scan.h"
#include "transcode_plan.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TTrackBarEx;
class TranscoderProcess;

class TForm1 : public QWidget, public ConversionHost {
    Q_OBJECT

public:
    // The settings file "tresmark.ini" beside the program.
    static QString DefaultSettingsPath();

    // Builds the controls with their design values and runs FormCreate; the
    // window is not shown yet.
    explicit TForm1(const QString& settingsPath = DefaultSettingsPath(), QWidget* parent = nullptr);
    ~TForm1() override;

    QString SettingsPath() const { return settingsPath_; }

    // The user's choices for one conversion, as the controls hold them.
    ConversionSettings Settings() const;

    // The Open and Save commands ask through these; the window's own
    // OpenDialog1 and SaveDialog1 unless a test puts others in their place.
    void SetFileDialogs(FileDialogs* dialogs);
    FileDialogs& Dialogs() { return *dialogs_; }

    // The folder besweet.exe is started from: the program's own unless a
    // test names another (ending in "/").
    void SetTranscoderFolder(const std::string& folder) { transcoderFolder_ = folder; }

    // ConversionHost
    void AdjustOutputRate(const std::string& text) override;
    void AdjustOutputFps(const std::string& text) override;
    void ReportProgress(int percent) override;
    void Repaint() override;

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

    // Controls on the window itself.
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox4;
    QLabel* LabelStatus;
    QPushButton* ButtonOpen;
    QPushButton* ButtonSave;
    QProgressBar* ProgressBar1;
    // Sound volume.
    QCheckBox* CheckVolume;
    QCheckBox* CheckLock;
    QCheckBox* CheckDC;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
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
    // Video frame rate.
    QCheckBox* CheckFrame;
    QLabel* Label2;
    QComboBox* ComboBoxFrameInput;
    QLabel* Label15;
    QLabel* Label5;
    QComboBox* ComboBoxFrameOutput;
    QLabel* Label16;
    // MP2/MP3/AC3 settings.
    QLabel* Label18;
    QComboBox* ComboBoxBitrate;
    QLabel* Label3;
    // The file dialogs; they have no place on the window.
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;

    // Shared by the Open and Save commands.
    std::string inputFileName;
    std::string wavFileName;
    PeakLevels peakLevels;
    DrcCurve drcCurve;

    // A label sizes itself to its caption.
    static void SetCaption(QLabel* label, const QString& caption);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void ChooseFont();
    void LoadSettings();
    void SaveSettings() const;
    void ApplyVolumeRules();
    void ApplyLockCaption();
    void ApplySamplingRule();
    void ApplyFrameRule();
    void SetRadioButton1(bool selected);
    void SetStatus(const char* text);
    // Starts besweet.exe for one Save, waits for it, deletes the temporary
    // file; false, with the failure shown, when it did not write the output.
    bool Transcode(const TranscodePlan& plan, const std::string& chosenName);
    // Runs the window's events until the process has ended, sleeping in
    // between.
    void WaitForEnd(TranscoderProcess& process);
    // Runs a handler; an error it raises is shown in the error box and goes
    // no further.
    template <typename Handler>
    void Guarded(Handler handler);

    QString settingsPath_;
    std::unique_ptr<QtFileDialogs> ownDialogs_;
    FileDialogs* dialogs_ = nullptr;
    std::string transcoderFolder_;
    bool centred_ = false;
    // The Save command waits for the transcoder.
    bool waitingForTranscoder_ = false;
    // The window was closed during that wait: the settings are written, and
    // the program ends once the Save command has returned.
    bool closeAfterSave_ = false;
    // Set when writing the settings failed at a close: the next close ends
    // the program without trying again, so the user can always quit.
    bool closeWithoutSaving_ = false;
};
