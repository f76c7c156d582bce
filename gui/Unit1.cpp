#include "Unit1.h"

#include <sys/ioctl.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <exception>
#include <thread>

#include "TrackbarEx.h"
#include "accessible_number_box.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "child_process.h"
#include "error_box.h"
#include "ini_file.h"
#include "io/audio_input.h"
#include "loudness_measure.h"
#include "queue_form.h"
#include "stop_signals.h"
#include "track_description.h"

namespace {

// File names travel between Qt and the engine in the system's own encoding.
std::string LocalName(const QString& name) {
    return QFile::encodeName(name).toStdString();
}
QString DisplayName(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string TextOf(const QComboBox* box) {
    return box->currentText().toStdString();
}

// The settings file's one section.
constexpr const char* kSection = "sondrel";

// The font the window is designed for is 10 pixels high and as narrow as the
// classic Windows UI font; Liberation Sans has the same widths.
constexpr const char* kDesignFontFamily = "Liberation Sans";
constexpr int kDesignFontPixels = 10;
// The widest caption against its box: the check box "Modify sampling rate"
// is 121 pixels wide.
constexpr const char* kWidestCaption = "Modify sampling rate";
constexpr int kWidestCaptionBox = 121;

const QStringList kSampleRates = {"22050", "32000", "44100", "48000"};
const QStringList kFrameRates = {"23.976", "25", "29.97", "30"};
const QStringList kBitrates = {"96", "112", "128", "160", "192", "224", "256", "320", "384", "448"};

// Disables ButtonOpen, then ButtonSave, for as long as it lives; enables them
// again in the same order, also when the command ends with an error.
class CommandButtonsDisabled {
public:
    CommandButtonsDisabled(QPushButton* open, QPushButton* save) : open_(open), save_(save) {
        open_->setEnabled(false);
        save_->setEnabled(false);
    }
    ~CommandButtonsDisabled() {
        open_->setEnabled(true);
        save_->setEnabled(true);
    }
    CommandButtonsDisabled(const CommandButtonsDisabled&) = delete;
    CommandButtonsDisabled& operator=(const CommandButtonsDisabled&) = delete;

private:
    QPushButton* open_;
    QPushButton* save_;
};

// During a scan or a conversion the event loop gets a turn this often, so
// that the window repaints and follows the window manager; painting after
// every block would cost more than the conversion itself.
constexpr int kTurnMilliseconds = 50;

// What a person does to the window: dropped while a conversion runs.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

bool IsEscapePress(const QEvent* event) {
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

QString FolderOfName(const QString& fileName) {
    return QFileInfo(fileName).absolutePath();
}

bool FileExists(const std::string& fileName) {
    return QFileInfo::exists(DisplayName(fileName));
}

// Flags are read with the strict integer reader: non-zero is true; a missing
// key or a text that is no integer gives the default.
bool ReadFlag(const IniFile& ini, const char* key, bool defaultValue) {
    const std::optional<std::string> text = ini.Read(kSection, key);
    if (!text) return defaultValue;
    const std::optional<std::int32_t> value = IntegerOfText(*text);
    return value ? *value != 0 : defaultValue;
}

const char* FlagText(bool value) {
    return value ? "1" : "0";
}

// A figure with one decimal and a true minus sign; "∞" for a silent file.
QString LevelText(double value) {
    const QString number = std::isfinite(value) ? QString::number(std::fabs(value), 'f', 1) : QStringLiteral("\u221E");
    return value < 0 ? QStringLiteral("\u2212") + number : number;
}

// "−20.8 LUFS · LRA 6.1 LU · −1.3 dBTP"
QString LoudnessText(const LoudnessFigures& figures) {
    return LevelText(figures.integrated) + QStringLiteral(" LUFS \u00B7 LRA ") + LevelText(figures.range) +
           QStringLiteral(" LU \u00B7 ") + LevelText(figures.truePeak) + QStringLiteral(" dBTP");
}

// A file's size and the time of its last change, to know it again.
std::pair<qint64, qint64> FileState(const std::string& fileName) {
    const QFileInfo file(DisplayName(fileName));
    if (!file.exists()) return {-1, -1};
    return {file.size(), file.lastModified().toMSecsSinceEpoch()};
}

}  // namespace

// One measurement of the input's loudness on a thread of its own. Its end
// reaches the window through the window's event queue; ending it early
// stops the thread at its next block and waits for it.
class TForm1::LoudnessMeasurement {
public:
    LoudnessMeasurement(TForm1& form, const std::string& fileName, const InputOptions& options, int number)
        : thread_([this, &form, fileName, options, number] {
              std::optional<LoudnessFigures> figures;
              try {
                  figures = MeasureLoudness(fileName, options, host_);
              } catch (...) {
                  // Open has reported what is wrong with the file; a
                  // figure it cannot have is left out.
              }
              QMetaObject::invokeMethod(
                  &form, [&form, number, figures] { form.LoudnessMeasured(number, figures); }, Qt::QueuedConnection);
          }) {}
    ~LoudnessMeasurement() {
        host_.stop = true;
        thread_.join();
    }
    LoudnessMeasurement(const LoudnessMeasurement&) = delete;
    LoudnessMeasurement& operator=(const LoudnessMeasurement&) = delete;

private:
    struct StoppableHost : ConversionHost {
        void ReportProgress(int) override {}
        void Repaint() override {}
        bool StopRequested() override { return stop; }
        std::atomic<bool> stop{false};
    };
    StoppableHost host_;
    std::thread thread_;
};

// Sets the window's work for as long as it lives.
class TForm1::WorkPhase {
public:
    WorkPhase(TForm1& form, Work work) : form_(form), previous_(form.work_) {
        form_.work_ = work;
        form_.sinceLastTurn_.start();
    }
    ~WorkPhase() { form_.work_ = previous_; }
    WorkPhase(const WorkPhase&) = delete;
    WorkPhase& operator=(const WorkPhase&) = delete;

private:
    TForm1& form_;
    Work previous_;
};

SettingsPlace TForm1::DefaultSettingsPlace() {
    return ChooseSettingsPlace(ProgramFolder(), UserConfigHome());
}

TForm1::TForm1(const SettingsPlace& place, QWidget* parent) : QWidget(parent), settingsPlace_(place) {
    BuildControls();
    QueueForm = new TQueueForm(this);
    connect(QueueForm, &TQueueForm::ConvertRequested, this, [this] { RunCommand([this] { ButtonSaveClick(); }); });
    connect(QueueForm, &TQueueForm::Finished, this, [this] { QueueFinished(); });
    ownDialogs_ = std::make_unique<QtFileDialogs>(OpenDialog1, SaveDialog1);
    dialogs_ = ownDialogs_.get();
    // The filter acts only while a Save's long work runs.
    qApp->installEventFilter(this);
    // The program catches the stop signals at its start; the window ends
    // the work in progress and the program when one arrives.
    if (StopSignalDescriptor() >= 0) {
        stopSignals_ = new QSocketNotifier(StopSignalDescriptor(), QSocketNotifier::Read, this);
        connect(stopSignals_, &QSocketNotifier::activated, this, [this] { StopSignalArrived(); });
    }
    FormCreate();
}

TForm1::TForm1(const QString& settingsPath, QWidget* parent)
    : TForm1(SettingsPlace{LocalName(settingsPath), LocalName(settingsPath), false}, parent) {}

TForm1::~TForm1() {
    CancelMeasuring();
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void TForm1::SetFileDialogs(FileDialogs* dialogs) {
    dialogs_ = dialogs ? dialogs : ownDialogs_.get();
}

void TForm1::SetCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

void TForm1::SetStatus(const char* text) {
    SetStatus(QString::fromLatin1(text));
}

// Any other status than a finished Save's brings the progress bar back in
// place of the folder button.
void TForm1::SetStatus(const QString& text) {
    SetCaption(LabelStatus, text);
    LabelStatus->setToolTip(QString());
    LabelStatus->setAccessibleDescription(QString());
    ButtonShowFolder->hide();
    ProgressBar1->show();
    shownStateChanged_ = true;
}

QString TForm1::SavedStatusText(const std::string& outputName) const {
    const QString written = QStringLiteral("Status: File written! ");
    // The note is short: the hint says it in full.
    const QString clipped = clippedSamples_ > 0 ? QStringLiteral(" (%1 clipped)").arg(clippedSamples_) : QString();
    const QString fileName = QFileInfo(DisplayName(outputName)).fileName();
    // A long name is shortened in its middle, so that its end (the type)
    // and the clipping note show within the window.
    const QFontMetrics metrics(LabelStatus->font());
    const int room =
        width() - 7 - LabelStatus->x() - metrics.horizontalAdvance(written) - metrics.horizontalAdvance(clipped);
    // With a clipping note there may be no room for the name: the hint
    // names the file then.
    const QString shownName = metrics.elidedText(fileName, Qt::ElideMiddle, room);
    if (shownName.isEmpty() || shownName == QStringLiteral("\u2026")) return written.trimmed() + clipped;
    return written + shownName + clipped;
}

void TForm1::ShowSaved(const std::string& outputName) {
    const QString fullName = QFileInfo(DisplayName(outputName)).absoluteFilePath();
    const QString hint =
        clippedSamples_ > 0 ? fullName + QStringLiteral("\n%1 samples clipped").arg(clippedSamples_) : fullName;
    ShowFinished(SavedStatusText(outputName), hint, QFileInfo(fullName).absolutePath());
}

void TForm1::ShowFinished(const QString& status, const QString& hint, const QString& folder) {
    SetStatus(status);
    LabelStatus->setToolTip(hint);
    LabelStatus->setAccessibleDescription(hint);
    writtenFolder_ = folder;
    ProgressBar1->hide();
    ButtonShowFolder->show();
}

void TForm1::ShowText(QComboBox* box, const QString& text) {
    box->setEditText(text);
    // A long number ("27.2108843537415") shows its beginning, not its tail.
    if (box->lineEdit() != nullptr) box->lineEdit()->setCursorPosition(0);
}

// ---------------------------------------------------------------------------
// The controls with their design values.

void TForm1::BuildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sondrel by Vesk & Ploon  V1.3"));
    // Fixed size, system menu and minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(368, 297);
    ChooseFont();

    const auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    const auto place = [&](auto* widget, const char* name, int left, int top, int width, int height) {
        named(widget, name);
        widget->setGeometry(left, top, width, height);
        return widget;
    };
    const auto label = [&](QWidget* parent, const char* name, int left, int top, const char* caption) {
        auto* result = new QLabel(parent);
        named(result, name);
        result->setTextFormat(Qt::PlainText);
        result->move(left, top);
        SetCaption(result, QString::fromLatin1(caption));
        return result;
    };
    const auto checkBox = [&](QWidget* parent, const char* name, int left, int top, int width, const char* caption,
                              bool ticked) {
        auto* result = place(new QCheckBox(QString::fromLatin1(caption), parent), name, left, top, width, 17);
        result->setChecked(ticked);
        return result;
    };
    const auto comboBox = [&](QWidget* parent, const char* name, int left, int top, const QStringList& items,
                              const char* text) {
        auto* result = place(new QComboBox(parent), name, left, top, 57, 21);
        result->setEditable(true);
        // The items are fixed: a typed text is used as it stands, never added.
        result->setInsertPolicy(QComboBox::NoInsert);
        result->addItems(items);
        result->setEditText(QString::fromLatin1(text));
        return result;
    };
    const auto edit = [&](QWidget* parent, const char* name, int left, int top, const char* text) {
        auto* result = place(new QLineEdit(QString::fromLatin1(text), parent), name, left, top, 41, 21);
        return result;
    };

    GroupBox1 = place(new QGroupBox(QStringLiteral("Sound volume"), this), "GroupBox1", 8, 8, 185, 177);
    GroupBox3 = place(new QGroupBox(QStringLiteral("Sound sampling rate"), this), "GroupBox3", 200, 8, 161, 113);
    GroupBox2 = place(new QGroupBox(QStringLiteral("Video frame rate"), this), "GroupBox2", 200, 128, 161, 121);
    GroupBox4 = place(new QGroupBox(QStringLiteral("MP2/MP3/AC3 settings"), this), "GroupBox4", 8, 192, 185, 57);
    LabelStatus = label(this, "LabelStatus", 200, 260, "Status: ");
    // The opened file's loudness, in the strip below the bitrate group.
    LabelLoudness = label(this, "LabelLoudness", 8, 250, "");
    LabelLoudness->setToolTip(
        QStringLiteral("The input's integrated loudness (EBU R128), loudness range and true peak"));
    // A screen reader reads the figures themselves, and this after them.
    LabelLoudness->setAccessibleDescription(QStringLiteral("Loudness of the input"));
    ButtonOpen = place(new QPushButton(QStringLiteral("Open"), this), "ButtonOpen", 8, 262, 89, 27);
    ButtonSave = place(new QPushButton(QStringLiteral("Save"), this), "ButtonSave", 104, 262, 89, 27);
    ButtonOpen->setDefault(true);
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 200, 276, 161, 13);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // In the progress bar's place once a Save has finished: the bar's work
    // is done, and the status line above keeps its whole width for the
    // name of what was written.
    ButtonShowFolder = place(new QToolButton(this), "ButtonShowFolder", 200, 274, 161, 18);
    ButtonShowFolder->setText(QStringLiteral("Show in folder"));
    ButtonShowFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    ButtonShowFolder->setIconSize(QSize(12, 12));
    ButtonShowFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ButtonShowFolder->setAutoRaise(true);
    ButtonShowFolder->setFocusPolicy(Qt::StrongFocus);
    ButtonShowFolder->hide();

    // Sound volume.
    CheckVolume = checkBox(GroupBox1, "CheckVolume", 8, 24, 97, "Modify Volume", true);
    CheckLock = checkBox(GroupBox1, "CheckLock", 8, 40, 97, "Lock L/R ratio", true);
    CheckDC = checkBox(GroupBox1, "CheckDC", 8, 56, 105, "DR Compression", false);
    // The three volume choices stand in the column of the check boxes above
    // them, 16 pixels apart, so that "Loudness" fits above the L/R box.
    RadioButton1 =
        place(new QRadioButton(QStringLiteral("Normalise sound"), GroupBox1), "RadioButton1", 8, 72, 105, 17);
    RadioButton2 = place(new QRadioButton(QStringLiteral("Amplify sound"), GroupBox1), "RadioButton2", 8, 88, 97, 17);
    RadioButton3 = place(new QRadioButton(QStringLiteral("Loudness"), GroupBox1), "RadioButton3", 8, 104, 97, 16);
    RadioButton1->setChecked(true);
    Label13 = label(GroupBox1, "Label13", 8, 128, "L/R");
    EditLR = edit(GroupBox1, "EditLR", 40, 120, "90");
    Label11 = label(GroupBox1, "Label11", 88, 128, "%");
    Label14 = label(GroupBox1, "Label14", 8, 152, "R");
    EditR = edit(GroupBox1, "EditR", 40, 144, "90");
    EditR->setEnabled(false);
    Label12 = label(GroupBox1, "Label12", 88, 152, "%");
    Label17 = label(GroupBox1, "Label17", 120, 24, "dB");
    Label1 = label(GroupBox1, "Label1", 120, 48, "0");
    Label9 = label(GroupBox1, "Label9", 120, 96, "10");
    Label4 = label(GroupBox1, "Label4", 120, 144, "20");
    TrackBarDRC = place(new TTrackBarEx(GroupBox1), "TrackBarDRC", 136, 40, 41, 126);
    TrackBarDRC->setOrientation(Qt::Vertical);
    // 0 at the top, 20 at the bottom; Up and Page Up move the thumb up.
    TrackBarDRC->setInvertedAppearance(true);
    TrackBarDRC->setInvertedControls(true);
    TrackBarDRC->setRange(0, 20);
    TrackBarDRC->setValue(0);
    TrackBarDRC->setPageStep(5);
    TrackBarDRC->setSingleStep(1);
    TrackBarDRC->setTickInterval(5);
    TrackBarDRC->setTickPosition(QSlider::TicksBothSides);

    // Sound sampling rate.
    CheckSampling = checkBox(GroupBox3, "CheckSampling", 8, 24, kWidestCaptionBox, kWidestCaption, true);
    Label6 = label(GroupBox3, "Label6", 8, 48, "Input rate: ");
    Label7 = label(GroupBox3, "Label7", 8, 72, "Output rate");
    ComboBoxSampling = comboBox(GroupBox3, "ComboBoxSampling", 72, 64, kSampleRates, "48000");
    Label8 = label(GroupBox3, "Label8", 136, 72, "Hz");
    CheckQuality = checkBox(GroupBox3, "CheckQuality", 8, 88, 145, "High quality resampling", false);

    // Video frame rate.
    CheckFrame = checkBox(GroupBox2, "CheckFrame", 8, 24, 105, "Modify frame rate", true);
    Label2 = label(GroupBox2, "Label2", 8, 56, "Input rate");
    ComboBoxFrameInput = comboBox(GroupBox2, "ComboBoxFrameInput", 72, 48, kFrameRates, "23.976");
    Label15 = label(GroupBox2, "Label15", 136, 56, "fps");
    Label5 = label(GroupBox2, "Label5", 8, 80, "Output rate");
    ComboBoxFrameOutput = comboBox(GroupBox2, "ComboBoxFrameOutput", 72, 72, kFrameRates, "25");
    Label16 = label(GroupBox2, "Label16", 136, 80, "fps");
    CheckPitch = checkBox(GroupBox2, "CheckPitch", 8, 96, 97, "Keep pitch", false);

    // MP2/MP3/AC3 settings.
    Label18 = label(GroupBox4, "Label18", 32, 32, "Bitrate");
    ComboBoxBitrate = comboBox(GroupBox4, "ComboBoxBitrate", 72, 24, kBitrates, "256");
    Label3 = label(GroupBox4, "Label3", 136, 32, "kbps");

    // Hints, on these controls only.
    CheckVolume->setToolTip(QStringLiteral("This butoon should be checked if audio volume should be modified."));
    CheckLock->setToolTip(
        QStringLiteral("If checked, left and right audio channels will be amplified by the same factor."));
    CheckDC->setToolTip(
        QStringLiteral("Dynamic Range Compression: Useful for some compressed audio where speech volume is too low."));
    RadioButton1->setToolTip(QStringLiteral(
        "If checked, the loudest peak will become equal to the specified ammount (in %) of the max. possible value."));
    RadioButton2->setToolTip(QStringLiteral("Ordinary amplification of the signal by the specified ammount (in %)."));
    RadioButton3->setToolTip(
        QStringLiteral("The integrated loudness (EBU R128) becomes the target in LUFS; a limiter keeps the true peak "
                       "at or below the ceiling in dBTP."));
    CheckSampling->setToolTip(QStringLiteral("Check, if audio sampling rate should be modified."));
    CheckFrame->setToolTip(
        QStringLiteral("Check if video input rate does not match video output rate. This option in fact modifies time "
                       "span of the audio file."));
    Label6->setToolTip(QStringLiteral(
        "The sampling rate of the input file will be written after selecting input file (\"Open\" button)."));
    CheckQuality->setToolTip(QStringLiteral(
        "Band-limited resampling: no aliasing when the sampling rate or the speed changes. A little slower."));
    CheckPitch->setToolTip(QStringLiteral("The speed follows the frame rate while voices and music keep their pitch."));

    // What a screen reader says for the controls whose caption is a label
    // beside them (or none). EditLR's follows CheckLock.
    EditR->setAccessibleName(QStringLiteral("Volume of the right channel in %"));
    TrackBarDRC->setAccessibleName(QStringLiteral("Dynamic range compression in dB"));
    SetNumberBoxName(ComboBoxSampling, QStringLiteral("Output sampling rate in Hz"));
    SetNumberBoxName(ComboBoxFrameInput, QStringLiteral("Input video frame rate in fps"));
    SetNumberBoxName(ComboBoxFrameOutput, QStringLiteral("Output video frame rate in fps"));
    SetNumberBoxName(ComboBoxBitrate, QStringLiteral("MP2/MP3/AC3 bitrate in kbps"));

    // A file dropped anywhere on the window is opened; the number boxes
    // never take it as text.
    setAcceptDrops(true);
    for (QLineEdit* edit : {EditLR, EditR, ComboBoxSampling->lineEdit(), ComboBoxFrameInput->lineEdit(),
                            ComboBoxFrameOutput->lineEdit(), ComboBoxBitrate->lineEdit()}) {
        edit->setAcceptDrops(false);
    }

    // Tab order: the buttons, then the group boxes in their own order
    // (volume, frame rate, sampling rate, bitrate), each with its controls.
    const QWidget* tabOrder[] = {ButtonOpen, ButtonSave,    ButtonShowFolder, CheckVolume,        CheckLock,
                                 CheckDC,    RadioButton1,  RadioButton2,     RadioButton3,       EditLR,
                                 EditR,      TrackBarDRC,   CheckFrame,       ComboBoxFrameInput, ComboBoxFrameOutput,
                                 CheckPitch, CheckSampling, ComboBoxSampling, CheckQuality,       ComboBoxBitrate};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(const_cast<QWidget*>(tabOrder[i - 1]), const_cast<QWidget*>(tabOrder[i]));
    }

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setNameFilters(
        {QStringLiteral("Video and audio files (") + MediaFilePatterns().join(QLatin1Char(' ')) + QLatin1Char(')'),
         QStringLiteral("Audio files (*.wav *.wave *.bwf *.rf64 *.w64 *.aif *.aiff *.aifc *.flac *.caf *.au "
                        "*.snd *.ogg *.oga *.mp3)"),
         QStringLiteral("Wav Audio (*.wav)"), QStringLiteral("All Files (*)")});
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Several files may be chosen at once: they go to the queue.
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setNameFilters({QStringLiteral("Wav Audio (*.wav)"), QStringLiteral("Mp2 Audio (*.mp2)"),
                                 QStringLiteral("Mp3 Audio (*.mp3)"), QStringLiteral("Ac3 Audio (*.ac3)"),
                                 QStringLiteral("All Files (*)")});
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension takes that of the chosen filter
    // (none for "All Files"), before the dialog asks about replacing it.
    SaveDialog1->setDefaultSuffix(NameFilterExtension(SaveDialog1->selectedNameFilter()));
    connect(SaveDialog1, &QFileDialog::filterSelected, SaveDialog1,
            [this](const QString& filter) { SaveDialog1->setDefaultSuffix(NameFilterExtension(filter)); });
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);

    const auto onClick = [this](QAbstractButton* box, void (TForm1::*handler)()) {
        connect(box, &QAbstractButton::toggled, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    onClick(CheckVolume, &TForm1::CheckVolumeClick);
    onClick(CheckLock, &TForm1::CheckLockClick);
    onClick(CheckDC, &TForm1::CheckDCClick);
    onClick(CheckSampling, &TForm1::CheckSamplingClick);
    onClick(CheckFrame, &TForm1::CheckFrameClick);
    onClick(RadioButton3, &TForm1::RadioButton3Click);
    connect(TrackBarDRC, &QSlider::valueChanged, this, [this] { Guarded([this] { TrackBarDRCChange(); }); });
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { RunCommand([this] { ButtonOpenClick(); }); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { RunCommand([this] { ButtonSaveClick(); }); });
    connect(ButtonShowFolder, &QToolButton::clicked, this, [this] { Guarded([this] { ButtonShowFolderClick(); }); });
    // A disabled button ignores its click, and so its shortcut.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, ButtonOpen,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, ButtonSave,
            &QPushButton::click);
}

void TForm1::ChooseFont() {
    QFont font(QString::fromLatin1(kDesignFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kDesignFontPixels);
    // Without the design font, the fallback sans font is made smaller until
    // the widest caption fits its box.
    const int indicator =
        style()->pixelMetric(QStyle::PM_IndicatorWidth) + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    const auto fits = [&](const QFont& candidate) {
        return QFontMetrics(candidate).horizontalAdvance(QString::fromLatin1(kWidestCaption)) + indicator + 2 <=
               kWidestCaptionBox;
    };
    while (!fits(font) && font.pixelSize() > 7) font.setPixelSize(font.pixelSize() - 1);
    setFont(font);
}

template <typename Handler>
void TForm1::RunCommand(Handler handler) {
    commandRunning_ = true;
    Guarded(handler);
    commandRunning_ = false;
    // A close asked for while the transcoder ran has written the settings;
    // the program ends now that the command has returned. After a stop
    // signal the application is already on its way out.
    if (closeAfterSave_) {
        closeAfterSave_ = false;
        closeWithoutSaving_ = true;
        close();
        if (endingSignal_ == 0) QCoreApplication::quit();
    }
}

template <typename Handler>
void TForm1::Guarded(Handler handler) {
    try {
        handler();
    } catch (const SondrelError& error) {
        ShowFailure(error);
    } catch (const std::exception& error) {
        ShowErrorBox(this, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowErrorBox(this, QStringLiteral("Unknown error"));
    }
}

// ---------------------------------------------------------------------------
// Creation, enabling rules and the settings file.

void TForm1::FormCreate() {
    // Real-number texts always use "." whatever the locale says; the engine's
    // number texts do so anyway, and nothing in the C library or in Qt may
    // read them otherwise.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    try {
        LoadSettings();
    } catch (const std::exception& error) {
        ShowErrorBox(this, QString::fromLocal8Bit(error.what()));
    }
    ApplyVolumeRules();
    ApplyLockCaption();
    ApplySamplingRule();
    ApplyFrameRule();
}

// The volume group's rules: the five controls of the first row follow
// CheckVolume; EditR and TrackBarDRC need their own box as well.
void TForm1::ApplyVolumeRules() {
    const bool volume = CheckVolume->isChecked();
    CheckDC->setEnabled(volume);
    RadioButton1->setEnabled(volume);
    RadioButton2->setEnabled(volume);
    RadioButton3->setEnabled(volume);
    // A loudness target has one gain for all channels, and a ceiling.
    CheckLock->setEnabled(volume && !RadioButton3->isChecked());
    EditLR->setEnabled(volume);
    EditR->setEnabled(volume && (RadioButton3->isChecked() || !CheckLock->isChecked()));
    TrackBarDRC->setEnabled(volume && CheckDC->isChecked());
}

void TForm1::ApplyLockCaption() {
    if (showsLoudness_) return;
    const bool locked = CheckLock->isChecked();
    SetCaption(Label13, locked ? QStringLiteral("L/R") : QStringLiteral("L"));
    EditLR->setAccessibleName(locked ? QStringLiteral("Volume of both channels in %")
                                     : QStringLiteral("Volume of the left channel in %"));
}

void TForm1::ApplySamplingRule() {
    ComboBoxSampling->setEnabled(CheckSampling->isChecked());
    ApplyQualityRule();
}

void TForm1::ApplyFrameRule() {
    ComboBoxFrameInput->setEnabled(CheckFrame->isChecked());
    ComboBoxFrameOutput->setEnabled(CheckFrame->isChecked());
    CheckPitch->setEnabled(CheckFrame->isChecked());
    ApplyQualityRule();
}

// The resampler serves the sample-rate change and the speed change alike.
void TForm1::ApplyQualityRule() {
    CheckQuality->setEnabled(CheckSampling->isChecked() || CheckFrame->isChecked());
}

void TForm1::CheckVolumeClick() {
    ApplyVolumeRules();
}

// CheckLock and CheckDC can be clicked only while CheckVolume is ticked, so
// their rules follow their own state.
void TForm1::CheckLockClick() {
    EditR->setEnabled(!CheckLock->isChecked());
    ApplyLockCaption();
}

// The edit boxes swap what they hold with what was put aside, and their
// labels name the units of what they now show.
void TForm1::RadioButton3Click() {
    const bool loudness = RadioButton3->isChecked();
    if (loudness == showsLoudness_) return;
    const QString shownLR = EditLR->text();
    const QString shownR = EditR->text();
    EditLR->setText(hiddenLRText_);
    EditR->setText(hiddenRText_);
    hiddenLRText_ = shownLR;
    hiddenRText_ = shownR;
    showsLoudness_ = loudness;
    ApplyLoudnessLabels();
    ApplyVolumeRules();
}

void TForm1::ApplyLoudnessLabels() {
    if (!showsLoudness_) {
        SetCaption(Label11, QStringLiteral("%"));
        SetCaption(Label14, QStringLiteral("R"));
        SetCaption(Label12, QStringLiteral("%"));
        EditR->setAccessibleName(QStringLiteral("Volume of the right channel in %"));
        ApplyLockCaption();
        return;
    }
    SetCaption(Label13, QStringLiteral("Level"));
    SetCaption(Label11, QStringLiteral("LUFS"));
    SetCaption(Label14, QStringLiteral("Peak"));
    SetCaption(Label12, QStringLiteral("dBTP"));
    EditLR->setAccessibleName(QStringLiteral("Loudness target in LUFS"));
    EditR->setAccessibleName(QStringLiteral("True-peak ceiling in dBTP"));
}

QString TForm1::PercentLRText() const {
    return showsLoudness_ ? hiddenLRText_ : EditLR->text();
}
QString TForm1::PercentRText() const {
    return showsLoudness_ ? hiddenRText_ : EditR->text();
}
QString TForm1::LoudnessTargetText() const {
    return showsLoudness_ ? EditLR->text() : hiddenLRText_;
}
QString TForm1::TruePeakCeilingText() const {
    return showsLoudness_ ? EditR->text() : hiddenRText_;
}

void TForm1::CheckDCClick() {
    TrackBarDRC->setEnabled(CheckDC->isChecked());
}
void TForm1::CheckSamplingClick() {
    ApplySamplingRule();
}
void TForm1::CheckFrameClick() {
    ApplyFrameRule();
}

void TForm1::TrackBarDRCChange() {
    TrackBarDRC->setToolTip(QString::number(TrackBarDRC->value()));
}

// A selected radio button of an exclusive group cannot be cleared directly.
void TForm1::SetRadioButton1(bool selected) {
    RadioButton1->setAutoExclusive(false);
    RadioButton1->setChecked(selected);
    RadioButton1->setAutoExclusive(true);
}

void TForm1::LoadSettings() {
    const IniFile ini = IniFile::Load(settingsPlace_.readFrom);
    const auto text = [&](const char* key, const char* defaultValue) {
        return QString::fromStdString(ini.ReadString(kSection, key, defaultValue));
    };
    EditLR->setText(text("NormalisationLeft", "90"));
    EditR->setText(text("NormalisationRight", "90"));
    ShowText(ComboBoxSampling, text("SampleRate", "48000"));
    ShowText(ComboBoxFrameInput, text("InVideoFPS", "23.976"));
    ShowText(ComboBoxFrameOutput, text("OutVideoFPS", "25"));
    // A bad value stops the loading here, with the integer error.
    const std::int32_t compression = ParseIntegerText(ini.ReadString(kSection, "CompressdB", "0"));
    TrackBarDRC->setValue(std::clamp(compression, 0, 20));
    ShowText(ComboBoxBitrate, text("Bitrate", "224"));
    CheckVolume->setChecked(ReadFlag(ini, "ModifyVolume", true));
    CheckLock->setChecked(ReadFlag(ini, "LockLR", true));
    CheckDC->setChecked(ReadFlag(ini, "DynamicCompression", false));
    SetRadioButton1(ReadFlag(ini, "NormaliseSound", true));
    if (ReadFlag(ini, "AmplifySound", false)) RadioButton2->setChecked(true);
    CheckSampling->setChecked(ReadFlag(ini, "ModifySampling", true));
    CheckFrame->setChecked(ReadFlag(ini, "ModifyFrame", true));
    CheckQuality->setChecked(ReadFlag(ini, "HighQuality", false));
    CheckPitch->setChecked(ReadFlag(ini, "KeepPitch", false));
    openFolder_ = text("OpenFolder", "");
    saveFolder_ = text("SaveFolder", "");
    // Put aside until "Loudness" is chosen, which shows them.
    hiddenLRText_ = text("LoudnessTarget", "-23");
    hiddenRText_ = text("TruePeakCeiling", "-1");
    if (ReadFlag(ini, "NormaliseLoudness", false)) RadioButton3->setChecked(true);
}

void TForm1::SaveSettings() const {
    const std::string& fileName = settingsPlace_.writeTo;
    // The first save into the user's folder starts from the copy beside the
    // program, so that what else it holds carries over.
    IniFile ini = IniFile::Load(FileExists(fileName) ? fileName : settingsPlace_.readFrom);
    const auto write = [&](const char* key, const std::string& value) { ini.Write(kSection, key, value); };
    write("NormalisationLeft", PercentLRText().toStdString());
    write("NormalisationRight", PercentRText().toStdString());
    write("SampleRate", TextOf(ComboBoxSampling));
    write("InVideoFPS", TextOf(ComboBoxFrameInput));
    write("OutVideoFPS", TextOf(ComboBoxFrameOutput));
    write("CompressdB", IntegerToText(TrackBarDRC->value()));
    write("Bitrate", TextOf(ComboBoxBitrate));
    write("ModifyVolume", FlagText(CheckVolume->isChecked()));
    write("LockLR", FlagText(CheckLock->isChecked()));
    write("DynamicCompression", FlagText(CheckDC->isChecked()));
    write("NormaliseSound", FlagText(RadioButton1->isChecked()));
    write("AmplifySound", FlagText(RadioButton2->isChecked()));
    write("ModifySampling", FlagText(CheckSampling->isChecked()));
    write("ModifyFrame", FlagText(CheckFrame->isChecked()));
    write("HighQuality", FlagText(CheckQuality->isChecked()));
    write("KeepPitch", FlagText(CheckPitch->isChecked()));
    write("OpenFolder", openFolder_.toStdString());
    write("SaveFolder", saveFolder_.toStdString());
    write("LoudnessTarget", LoudnessTargetText().toStdString());
    write("TruePeakCeiling", TruePeakCeilingText().toStdString());
    write("NormaliseLoudness", FlagText(RadioButton3->isChecked()));
    MakeSettingsFolder(settingsPlace_);
    if (!ini.Save(fileName)) throw SondrelError("Unable to write to " + fileName);
}

void TForm1::FormClose(QCloseEvent* event) {
    if (!closeWithoutSaving_) {
        try {
            SaveSettings();
        } catch (const std::exception& error) {
            // The window stays open; the next close ends the program without
            // another try, so the user can always quit.
            event->ignore();
            closeWithoutSaving_ = true;
            ShowErrorBox(this, QString::fromLocal8Bit(error.what()));
            return;
        }
    }
    // The files in progress stop at once; an older output of each name
    // stays as it was.
    QueueForm->StopNow();
    QueueForm->hide();
    if (work_ == Work::Transcoding) {
        // The Save command still waits: the program ends once it has
        // returned and its temporary file is gone.
        event->ignore();
        closeAfterSave_ = true;
        hide();
        return;
    }
    event->accept();
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) return;
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        const QRect frame = frameGeometry();
        move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2) +
             (pos() - frame.topLeft()));
    }
}

// Enter clicks the push button that has the focus, and otherwise ButtonOpen,
// the window's default button; a disabled button does nothing.
void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && QueueForm->IsRunning()) {
        QueueForm->FormEscape();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (!button) button = ButtonOpen;
        if (button->isEnabled()) button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The engine's host.

SettingsTexts TForm1::Settings() const {
    SettingsTexts texts;
    ConversionSettings& settings = texts.choices;
    // A loudness target replaces the volume change; its two numbers are
    // checked as the converter checks -L and -T.
    const bool loudness = CheckVolume->isChecked() && RadioButton3->isChecked();
    settings.modifyVolume = CheckVolume->isChecked() && !loudness;
    settings.normalise = RadioButton1->isChecked();
    settings.lockLR = CheckLock->isChecked();
    texts.percentLR = PercentLRText().toStdString();
    texts.percentR = PercentRText().toStdString();
    if (loudness) {
        settings.loudnessTarget =
            ReadRealInRange(LoudnessTargetText().toStdString(), kLoudnessTargetRange, "The loudness target");
        settings.truePeakCeiling =
            ReadRealInRange(TruePeakCeilingText().toStdString(), kTruePeakCeilingRange, "The true-peak ceiling");
    }
    settings.compress = CheckDC->isChecked();
    settings.compressDb = TrackBarDRC->value();
    settings.modifySampling = CheckSampling->isChecked();
    texts.outputRate = TextOf(ComboBoxSampling);
    settings.modifyFrame = CheckFrame->isChecked();
    texts.inputFps = TextOf(ComboBoxFrameInput);
    texts.outputFps = TextOf(ComboBoxFrameOutput);
    settings.highQuality = CheckQuality->isChecked();
    settings.keepPitch = CheckPitch->isChecked();
    return texts;
}

void TForm1::AdjustOutputRate(const std::string& text) {
    ShowText(ComboBoxSampling, QString::fromStdString(text));
}

void TForm1::AdjustOutputFps(const std::string& text) {
    ShowText(ComboBoxFrameOutput, QString::fromStdString(text));
}

void TForm1::ReportProgress(int percent) {
    if (percent != ProgressBar1->value()) {
        ProgressBar1->setValue(percent);
        shownStateChanged_ = true;
    }
    Repaint();
}

// Called after every block: the screen is brought up to date only when what
// it shows has changed, and the event loop gets a turn now and then.
void TForm1::Repaint() {
    if (!shownStateChanged_ && sinceLastTurn_.isValid() && sinceLastTurn_.elapsed() < kTurnMilliseconds) return;
    HandlePendingEvents();
}

void TForm1::HandlePendingEvents() {
    shownStateChanged_ = false;
    sinceLastTurn_.start();
    if (work_ == Work::Converting) {
        // The event filter drops the user's input meanwhile.
        QCoreApplication::processEvents();
    } else {
        repaint();
    }
}

bool TForm1::StopRequested() {
    return stopRequested_ || (stopSignals_ != nullptr && ReceivedStopSignal() != 0);
}

// ---------------------------------------------------------------------------
// The Open command, and files dropped onto the window.

void TForm1::ButtonOpenClick() {
    SetStatus("Status:");
    OpenNames(dialogs_->AskOpenFileNames(openFolder_));
}

void TForm1::OpenNames(const QStringList& chosenNames) {
    if (chosenNames.isEmpty()) return;
    if (chosenNames.size() == 1 && !QFileInfo(chosenNames.front()).isDir()) {
        // One file: the window's own flow, without the queue.
        QueueForm->ButtonClearClick();
        QueueForm->hide();
        OpenInput(chosenNames.front());
        return;
    }
    openFolder_ = FolderOfName(chosenNames.front());
    QueueForm->AddFiles(chosenNames);
    if (QueueForm->IsEmpty()) {
        SetStatus("Error: No audio or video files found!");
        return;
    }
    SetStatus(QStringLiteral("Status: %1 files in the queue").arg(QueueForm->FileNames().size()));
    QueueForm->ShowBeside(this);
}

void TForm1::OpenInput(const QString& chosenName) {
    CancelMeasuring();
    inputLoudness.reset();
    SetCaption(LabelLoudness, QString());
    inputFileName = LocalName(chosenName);
    inputOptions = InputOptions{};
    openFolder_ = FolderOfName(chosenName);
    std::optional<std::int32_t> rate = ProbeSampleRate(inputFileName);
    if (!rate) return;
    if (const std::optional<AudioTrack> track = ChooseTrack()) {
        inputOptions.track = track->number;
        if (track->sampleRate > 0) rate = track->sampleRate;
    }
    SetCaption(Label6, QStringLiteral("Input Rate:    ") + QString::fromStdString(IntegerToText(*rate)) +
                           QStringLiteral(" Hz"));
    StartMeasuring();
}

// A film or a container with several audio tracks asks which one, the
// container's default (else the first) preselected; cancelling keeps that
// one. Nothing for a file of one track.
std::optional<AudioTrack> TForm1::ChooseTrack() {
    const std::vector<AudioTrack> tracks = ListAudioTracks(inputFileName);
    if (tracks.size() < 2) return std::nullopt;
    QStringList lines;
    for (const AudioTrack& track : tracks) lines << QString::fromStdString(DescribeTrack(track));
    // The track read without a choice: the default one, else the first.
    const int preselected = ChosenTrack(tracks, 0)->number - 1;
    const int chosen = dialogs_->AskTrack(lines, preselected).value_or(preselected);
    return tracks.at(static_cast<std::size_t>(std::clamp(chosen, 0, static_cast<int>(tracks.size()) - 1)));
}

// ---------------------------------------------------------------------------
// The loudness of the opened file, measured in the background.

void TForm1::StartMeasuring() {
    SetCaption(LabelLoudness, QStringLiteral("Measuring loudness..."));
    std::tie(measuredSize_, measuredChange_) = FileState(inputFileName);
    measurement_ = std::make_unique<LoudnessMeasurement>(*this, inputFileName, inputOptions, ++measurementsStarted_);
}

void TForm1::CancelMeasuring() {
    if (!measurement_) return;
    measurement_.reset();
    // Its end, already on its way, is let go.
    ++measurementsStarted_;
    SetCaption(LabelLoudness, QString());
}

void TForm1::LoudnessMeasured(int measurement, const std::optional<LoudnessFigures>& figures) {
    if (measurement != measurementsStarted_ || !measurement_) return;
    measurement_.reset();
    inputLoudness = figures;
    SetCaption(LabelLoudness, figures ? LoudnessText(*figures) : QString());
}

std::optional<MeasuredLoudness> TForm1::KnownInputLoudness() const {
    if (!inputLoudness || FileState(inputFileName) != std::make_pair(measuredSize_, measuredChange_)) {
        return std::nullopt;
    }
    return MeasuredLoudness{inputLoudness->integrated, inputLoudness->truePeak};
}

void TForm1::FormOpenArguments(const QStringList& fileNames) {
    if (fileNames.isEmpty()) return;
    // The desktop may hand over addresses ("file:///...") as well as names;
    // a relative name is taken from the folder the program started in.
    QStringList names;
    for (const QString& fileName : fileNames) {
        const QUrl address(fileName);
        names << QFileInfo(address.isLocalFile() ? address.toLocalFile() : fileName).absoluteFilePath();
    }
    RunCommand([&] {
        SetStatus("Status:");
        OpenNames(names);
    });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    FormDragEnter(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    FormDragDrop(event);
}

// Files are taken whenever the Open button would take a click.
void TForm1::FormDragEnter(QDragEnterEvent* event) {
    if (work_ == Work::None && ButtonOpen->isEnabled() && !DroppedNames(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TForm1::FormDragDrop(QDropEvent* event) {
    const QStringList names = DroppedNames(event->mimeData());
    if (names.isEmpty() || work_ != Work::None || !ButtonOpen->isEnabled()) return;
    event->acceptProposedAction();
    // Opened once the drop is over, so that the program the files came from
    // is not kept waiting by an error box.
    QTimer::singleShot(0, this, [this, names] {
        if (commandRunning_ || work_ != Work::None || !ButtonOpen->isEnabled()) return;
        RunCommand([&] {
            SetStatus("Status:");
            OpenNames(names);
        });
    });
}

// ---------------------------------------------------------------------------
// The Save command.

void TForm1::ButtonSaveClick() {
    SetStatus("Status:");
    stopRequested_ = false;
    // A loudness target out of its range is refused before any dialog.
    SettingsTexts settings = Settings();
    if (!QueueForm->IsEmpty()) {
        SaveQueue(settings);
        return;
    }
    const QString startFolder = inputFileName.empty() ? saveFolder_ : FolderOfName(DisplayName(inputFileName));
    const QString suggestedName =
        inputFileName.empty() ? QString() : QFileInfo(DisplayName(inputFileName)).completeBaseName();
    const std::optional<QString> chosen = dialogs_->AskSaveFileName(startFolder, suggestedName);
    if (!chosen) return;
    saveFolder_ = FolderOfName(*chosen);
    // The Save reads the input itself; what was measured on Open spares a
    // loudness target its measuring pass.
    CancelMeasuring();
    settings.choices.input = inputOptions;
    settings.choices.inputLoudness = KnownInputLoudness();

    SaveRequest request;
    request.inputFileName = inputFileName;
    request.outputName = LocalName(*chosen);
    request.bitrateText = TextOf(ComboBoxBitrate);
    request.settings = settings;
    request.transcoderFolder = transcoderFolder_;
    clippedSamples_ = 0;
    {
        // Until the Save has returned, so that a failure's box takes clicks.
        const WorkPhase working(*this, Work::Converting);
        Save(request, peakLevels, *this);
    }
    ShowSaved(request.outputName);
}

void TForm1::SaveQueue(const SettingsTexts& settings) {
    if (QueueForm->IsRunning()) return;
    // The numbers are read as a single Save reads them, with its messages,
    // before anything is asked.
    ReadSettings(settings);
    const QStringList inputs = QueueForm->FileNames();
    const QString startFolder = saveFolder_.isEmpty() ? FolderOfName(inputs.front()) : saveFolder_;
    const std::optional<QueueOutput> output = dialogs_->AskQueueOutput(startFolder);
    if (!output) return;
    saveFolder_ = QFileInfo(output->folder).absoluteFilePath();

    QueueRun run;
    run.outputFolder = output->folder;
    const std::string folder = LocalName(output->folder);
    for (const QString& input : inputs) {
        run.jobs.push_back(
            {LocalName(input), BatchOutputName(LocalName(input), folder, output->extension.toStdString())});
    }
    const std::vector<std::string> conflicts = NameConflicts(run.jobs);
    if (!conflicts.empty()) {
        std::string message = "The queue was not started:";
        for (const std::string& conflict : conflicts) message += "\n" + conflict;
        throw SondrelError(message);
    }
    CreateOutputFolder(folder);
    run.converterOptions = ConverterOptions(settings, TextOf(ComboBoxBitrate));
    run.converterPath = ConverterPath(transcoderFolder_.empty() ? ProgramFolder() : transcoderFolder_);
    run.parallelJobs = DefaultJobCount();
    queueFolder_ = QFileInfo(output->folder).absoluteFilePath();
    ButtonOpen->setEnabled(false);
    ButtonSave->setEnabled(false);
    SetStatus(QStringLiteral("Status: Converting %1 files...").arg(inputs.size()));
    QueueForm->ShowBeside(this);
    QueueForm->Start(std::move(run));
}

void TForm1::QueueFinished() {
    ButtonOpen->setEnabled(true);
    ButtonSave->setEnabled(true);
    ShowFinished(QStringLiteral("Status: ") + QueueForm->ShortSummary(), QueueForm->Summary(), queueFolder_);
}

// The desktop's file manager (xdg-open) is started with the folder as its
// one argument; no shell sees the name.
void TForm1::ButtonShowFolderClick() {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(writtenFolder_))) {
        throw SondrelError("No file manager could show the folder " + LocalName(writtenFolder_));
    }
}

void TForm1::ShowFailure(const SondrelError& error) {
    switch (error.Kind()) {
    case ErrorKind::SameFile: SetStatus("Error: Use different name!"); return;
    case ErrorKind::NotAudio: SetStatus("Error: Not a WAV file!"); return;
    // Nothing is left in place of the output: the engine and the
    // transcoder write under other names until they are done.
    case ErrorKind::Cancelled: SetStatus("Status: Cancelled"); return;
    case ErrorKind::TranscoderNotStarted: SetStatus("Error: Transcoder did not start!"); break;
    case ErrorKind::TranscoderFailed: SetStatus("Error: Transcoding failed!"); break;
    case ErrorKind::Failure:
    case ErrorKind::Usage: break;
    }
    ShowErrorBox(this, QString::fromLocal8Bit(error.what()));
}

void TForm1::BeginStage(SaveStage stage) {
    switch (stage) {
    case SaveStage::Checking: ProgressBar1->setValue(0); break;
    case SaveStage::Reading: SetStatus("Status: Reading file..."); break;
    case SaveStage::Writing: SetStatus("Status: Writing file..."); break;
    case SaveStage::WritingTemporary: SetStatus("Status: Writing temporary file..."); break;
    case SaveStage::Transcoding:
    case SaveStage::Encoding:
        SetStatus("Status: Transcoding file...");
        // The bar follows the transcoder from 0, and the status shows
        // before it starts.
        ProgressBar1->setValue(0);
        repaint();
        break;
    }
}

void TForm1::ShowCorrection(const StepRatio& ratio) {
    if (ratio.correctedOutputRate) AdjustOutputRate(*ratio.correctedOutputRate);
    if (ratio.correctedOutputFps) AdjustOutputFps(*ratio.correctedOutputFps);
}

void TForm1::ShowConversion(const ConversionResult& result) {
    // A measured encode converts again: the last conversion is the output.
    clippedSamples_ = result.clipping.samples;
}

ChildStartOptions TForm1::TranscoderOptions(SaveStage) {
    ChildStartOptions options;
    options.captureProgress = true;
    return options;
}

void TForm1::WaitForTranscoder(ChildProcess& process, SaveStage) {
    bool stopped = false;
    {
        CommandButtonsDisabled buttons(ButtonOpen, ButtonSave);
        stopped = WaitForEnd(process);
    }
    if (stopped) throw SondrelError::Cancelled();
}

bool TForm1::WaitForEnd(ChildProcess& process) {
    // The window keeps handling its events while the transcoder runs; the
    // loop sleeps until the process's end, its progress or a stop request
    // wakes it.
    const WorkPhase transcoding(*this, Work::Transcoding);
    QEventLoop loop;
    waitLoop_ = &loop;
    std::unique_ptr<QSocketNotifier> ended;
    std::unique_ptr<QSocketNotifier> progress;
    QTimer poll;
    if (process.EndedDescriptor() >= 0) {
        ended = std::make_unique<QSocketNotifier>(process.EndedDescriptor(), QSocketNotifier::Read);
        connect(ended.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    } else {
        // No pidfd from this kernel: look now and then instead.
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (process.HasEnded()) loop.quit();
        });
        poll.start(50);
    }
    if (process.ProgressDescriptor() >= 0) {
        progress = std::make_unique<QSocketNotifier>(process.ProgressDescriptor(), QSocketNotifier::Read);
        connect(progress.get(), &QSocketNotifier::activated, this, [&] {
            // Readable with nothing in it: the transcoder closed its end.
            int waiting = 0;
            if (ioctl(process.ProgressDescriptor(), FIONREAD, &waiting) != 0 || waiting == 0) {
                progress->setEnabled(false);
                return;
            }
            const int percent = process.ReadProgress();
            if (percent >= 0) ProgressBar1->setValue(percent);
        });
    }
    bool stopped = false;
    while (!process.HasEnded()) {
        if (StopRequested()) {
            process.Terminate();
            stopped = true;
            break;
        }
        // An event loop that will not run (the application is quitting)
        // leaves a plain blocking wait.
        if (loop.exec() < 0 && !StopRequested()) process.Wait();
    }
    const int percent = process.ReadProgress();
    if (!stopped && percent >= 0) ProgressBar1->setValue(percent);
    waitLoop_ = nullptr;
    return stopped;
}

// ---------------------------------------------------------------------------
// Input during the work, Escape and the stop signals.

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (work_ == Work::None) return QWidget::eventFilter(watched, event);
    // Escape closes an open list first, as everywhere.
    if (IsEscapePress(event) && QApplication::activePopupWidget() == nullptr) {
        FormEscape();
        return true;
    }
    if (work_ == Work::Converting) {
        if (IsUserInput(event->type())) return true;
        if (event->type() == QEvent::Close && watched == this) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormEscape() {
    stopRequested_ = true;
    if (waitLoop_ != nullptr) waitLoop_->quit();
}

// The session ends (or the program is killed): the work in progress stops as
// on Escape, its temporary files go, an older output stays, and the program
// ends without writing the settings.
void TForm1::StopSignalArrived() {
    stopSignals_->setEnabled(false);
    endingSignal_ = ReceivedStopSignal();
    stopRequested_ = true;
    closeWithoutSaving_ = true;
    if (waitLoop_ != nullptr) waitLoop_->quit();
    // Every event loop ends, the modal ones included; the command in
    // progress returns first.
    QCoreApplication::exit(128 + endingSignal_);
}
