#include "Unit1.h"

#include <algorithm>
#include <clocale>
#include <exception>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>

#include "TrackbarEx.h"
#include "conversion.h"
#include "error_box.h"
#include "errors.h"
#include "ini_file.h"
#include "number_text.h"
#include "transcoder_process.h"
#include "wave_header.h"

namespace {

// File names travel between Qt and the engine in the system's own encoding.
std::string LocalName(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString DisplayName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string TextOf(const QComboBox* box) { return box->currentText().toStdString(); }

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

// Deletes the temporary WAV file of a transcoded Save when it goes, whether
// the transcoder ran, failed or never started.
class TemporaryFileRemover {
public:
    explicit TemporaryFileRemover(const TranscodePlan& plan) : plan_(plan) {}
    ~TemporaryFileRemover() { DeleteTemporaryFile(plan_); }
    TemporaryFileRemover(const TemporaryFileRemover&) = delete;
    TemporaryFileRemover& operator=(const TemporaryFileRemover&) = delete;

private:
    const TranscodePlan& plan_;
};

// Flags are read with the strict integer reader: non-zero is true; a missing
// key or a text that is no integer gives the default.
bool ReadFlag(const IniFile& ini, const char* key, bool defaultValue) {
    const std::optional<std::string> text = ini.Read(kSection, key);
    if (!text) return defaultValue;
    try {
        return ParseIntegerText(*text) != 0;
    } catch (const SondrelError&) {
        return defaultValue;
    }
}

const char* FlagText(bool value) { return value ? "1" : "0"; }

}  // namespace

QString TForm1::DefaultSettingsPath() {
    return DisplayName(ProgramFolder()) + QStringLiteral("tresmark.ini");
}

TForm1::TForm1(const QString& settingsPath, QWidget* parent)
    : QWidget(parent), settingsPath_(settingsPath) {
    BuildControls();
    ownDialogs_ = std::make_unique<QtFileDialogs>(OpenDialog1, SaveDialog1);
    dialogs_ = ownDialogs_.get();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::SetFileDialogs(FileDialogs* dialogs) {
    dialogs_ = dialogs ? dialogs : ownDialogs_.get();
}

void TForm1::SetCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

void TForm1::SetStatus(const char* text) { SetCaption(LabelStatus, QString::fromLatin1(text)); }

// ---------------------------------------------------------------------------
// The controls with their design values.

void TForm1::BuildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sondrel by Vesk & Ploon  V1.3"));
    // Fixed size, system menu and minimise box, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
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
    const auto checkBox = [&](QWidget* parent, const char* name, int left, int top, int width,
                              const char* caption, bool ticked) {
        auto* result = place(new QCheckBox(QString::fromLatin1(caption), parent), name, left, top, width, 17);
        result->setChecked(ticked);
        return result;
    };
    const auto comboBox = [&](QWidget* parent, const char* name, int left, int top,
                              const QStringList& items, const char* text) {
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
    ButtonOpen = place(new QPushButton(QStringLiteral("Open"), this), "ButtonOpen", 8, 262, 89, 27);
    ButtonSave = place(new QPushButton(QStringLiteral("Save"), this), "ButtonSave", 104, 262, 89, 27);
    ButtonOpen->setDefault(true);
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 200, 276, 161, 13);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    // Sound volume.
    CheckVolume = checkBox(GroupBox1, "CheckVolume", 8, 24, 97, "Modify Volume", true);
    CheckLock = checkBox(GroupBox1, "CheckLock", 8, 40, 97, "Lock L/R ratio", true);
    CheckDC = checkBox(GroupBox1, "CheckDC", 8, 56, 105, "DR Compression", false);
    RadioButton1 = place(new QRadioButton(QStringLiteral("Normalise sound"), GroupBox1), "RadioButton1", 8, 80, 105, 17);
    RadioButton2 = place(new QRadioButton(QStringLiteral("Amplify sound"), GroupBox1), "RadioButton2", 8, 96, 97, 17);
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

    // Video frame rate.
    CheckFrame = checkBox(GroupBox2, "CheckFrame", 8, 24, 105, "Modify frame rate", true);
    Label2 = label(GroupBox2, "Label2", 8, 56, "Input rate");
    ComboBoxFrameInput = comboBox(GroupBox2, "ComboBoxFrameInput", 72, 48, kFrameRates, "23.976");
    Label15 = label(GroupBox2, "Label15", 136, 56, "fps");
    Label5 = label(GroupBox2, "Label5", 8, 80, "Output rate");
    ComboBoxFrameOutput = comboBox(GroupBox2, "ComboBoxFrameOutput", 72, 72, kFrameRates, "25");
    Label16 = label(GroupBox2, "Label16", 136, 80, "fps");

    // MP2/MP3/AC3 settings.
    Label18 = label(GroupBox4, "Label18", 32, 32, "Bitrate");
    ComboBoxBitrate = comboBox(GroupBox4, "ComboBoxBitrate", 72, 24, kBitrates, "256");
    Label3 = label(GroupBox4, "Label3", 136, 32, "kbps");

    // Hints, on these controls only.
    CheckVolume->setToolTip(QStringLiteral("This butoon should be checked if audio volume should be modified."));
    CheckLock->setToolTip(QStringLiteral("If checked, left and right audio channels will be amplified by the same factor."));
    CheckDC->setToolTip(QStringLiteral("Dynamic Range Compression: Useful for some compressed audio where speech volume is too low."));
    RadioButton1->setToolTip(QStringLiteral("If checked, the loudest peak will become equal to the specified ammount (in %) of the max. possible value."));
    RadioButton2->setToolTip(QStringLiteral("Ordinary amplification of the signal by the specified ammount (in %)."));
    CheckSampling->setToolTip(QStringLiteral("Check, if audio sampling rate should be modified."));
    CheckFrame->setToolTip(QStringLiteral("Check if video input rate does not match video output rate. This option in fact modifies time span of the audio file."));
    Label6->setToolTip(QStringLiteral("The sampling rate of the input file will be written after selecting input file (\"Open\" button)."));

    // Tab order: the buttons, then the group boxes in their own order
    // (volume, frame rate, sampling rate, bitrate), each with its controls.
    const QWidget* tabOrder[] = {ButtonOpen, ButtonSave, CheckVolume, CheckLock, CheckDC,
                                 RadioButton1, RadioButton2, EditLR, EditR, TrackBarDRC,
                                 CheckFrame, ComboBoxFrameInput, ComboBoxFrameOutput,
                                 CheckSampling, ComboBoxSampling, ComboBoxBitrate};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(const_cast<QWidget*>(tabOrder[i - 1]), const_cast<QWidget*>(tabOrder[i]));
    }

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setNameFilters({QStringLiteral("Wav Audio (*.wav)"), QStringLiteral("All Files (*)")});
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // A name typed for a file that does not exist is accepted: Open reports it.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setNameFilters({QStringLiteral("Wav Audio (*.wav)"), QStringLiteral("Mp2 Audio (*.mp2)"),
                                 QStringLiteral("Mp3 Audio (*.mp3)"), QStringLiteral("Ac3 Audio (*.ac3)"),
                                 QStringLiteral("All Files (*)")});
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // Only the typed name decides the output type: no default extension.
    SaveDialog1->setDefaultSuffix(QString());
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);

    const auto onClick = [this](QAbstractButton* box, void (TForm1::*handler)()) {
        connect(box, &QAbstractButton::toggled, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    onClick(CheckVolume, &TForm1::CheckVolumeClick);
    onClick(CheckLock, &TForm1::CheckLockClick);
    onClick(CheckDC, &TForm1::CheckDCClick);
    onClick(CheckSampling, &TForm1::CheckSamplingClick);
    onClick(CheckFrame, &TForm1::CheckFrameClick);
    connect(TrackBarDRC, &QSlider::valueChanged, this, [this] { Guarded([this] { TrackBarDRCChange(); }); });
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonOpenClick(); }); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] {
        Guarded([this] { ButtonSaveClick(); });
        // A close asked for while the transcoder ran has written the
        // settings; the program ends now that the command has returned.
        if (closeAfterSave_) {
            closeAfterSave_ = false;
            closeWithoutSaving_ = true;
            close();
            QCoreApplication::quit();
        }
    });
}

void TForm1::ChooseFont() {
    QFont font(QString::fromLatin1(kDesignFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kDesignFontPixels);
    // Without the design font, the fallback sans font is made smaller until
    // the widest caption fits its box.
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    const auto fits = [&](const QFont& candidate) {
        return QFontMetrics(candidate).horizontalAdvance(QString::fromLatin1(kWidestCaption)) + indicator + 2 <=
               kWidestCaptionBox;
    };
    while (!fits(font) && font.pixelSize() > 7) font.setPixelSize(font.pixelSize() - 1);
    setFont(font);
}

template <typename Handler>
void TForm1::Guarded(Handler handler) {
    try {
        handler();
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
    drcCurve = StartDrcCurve();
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
    CheckLock->setEnabled(volume);
    CheckDC->setEnabled(volume);
    RadioButton1->setEnabled(volume);
    RadioButton2->setEnabled(volume);
    EditLR->setEnabled(volume);
    EditR->setEnabled(volume && !CheckLock->isChecked());
    TrackBarDRC->setEnabled(volume && CheckDC->isChecked());
}

void TForm1::ApplyLockCaption() {
    SetCaption(Label13, CheckLock->isChecked() ? QStringLiteral("L/R") : QStringLiteral("L"));
}

void TForm1::ApplySamplingRule() { ComboBoxSampling->setEnabled(CheckSampling->isChecked()); }

void TForm1::ApplyFrameRule() {
    ComboBoxFrameInput->setEnabled(CheckFrame->isChecked());
    ComboBoxFrameOutput->setEnabled(CheckFrame->isChecked());
}

void TForm1::CheckVolumeClick() { ApplyVolumeRules(); }

// CheckLock and CheckDC can be clicked only while CheckVolume is ticked, so
// their rules follow their own state.
void TForm1::CheckLockClick() {
    EditR->setEnabled(!CheckLock->isChecked());
    ApplyLockCaption();
}

void TForm1::CheckDCClick() { TrackBarDRC->setEnabled(CheckDC->isChecked()); }
void TForm1::CheckSamplingClick() { ApplySamplingRule(); }
void TForm1::CheckFrameClick() { ApplyFrameRule(); }

void TForm1::TrackBarDRCChange() { TrackBarDRC->setToolTip(QString::number(TrackBarDRC->value())); }

// A selected radio button of an exclusive group cannot be cleared directly.
void TForm1::SetRadioButton1(bool selected) {
    RadioButton1->setAutoExclusive(false);
    RadioButton1->setChecked(selected);
    RadioButton1->setAutoExclusive(true);
}

void TForm1::LoadSettings() {
    const IniFile ini = IniFile::Load(LocalName(settingsPath_));
    const auto text = [&](const char* key, const char* defaultValue) {
        return QString::fromStdString(ini.ReadString(kSection, key, defaultValue));
    };
    EditLR->setText(text("NormalisationLeft", "90"));
    EditR->setText(text("NormalisationRight", "90"));
    ComboBoxSampling->setEditText(text("SampleRate", "48000"));
    ComboBoxFrameInput->setEditText(text("InVideoFPS", "23.976"));
    ComboBoxFrameOutput->setEditText(text("OutVideoFPS", "25"));
    // A bad value stops the loading here, with the integer error.
    const std::int32_t compression = ParseIntegerText(ini.ReadString(kSection, "CompressdB", "0"));
    TrackBarDRC->setValue(std::clamp(compression, 0, 20));
    ComboBoxBitrate->setEditText(text("Bitrate", "224"));
    CheckVolume->setChecked(ReadFlag(ini, "ModifyVolume", true));
    CheckLock->setChecked(ReadFlag(ini, "LockLR", true));
    CheckDC->setChecked(ReadFlag(ini, "DynamicCompression", false));
    SetRadioButton1(ReadFlag(ini, "NormaliseSound", true));
    if (ReadFlag(ini, "AmplifySound", false)) RadioButton2->setChecked(true);
    CheckSampling->setChecked(ReadFlag(ini, "ModifySampling", true));
    CheckFrame->setChecked(ReadFlag(ini, "ModifyFrame", true));
}

void TForm1::SaveSettings() const {
    const std::string fileName = LocalName(settingsPath_);
    IniFile ini = IniFile::Load(fileName);
    const auto write = [&](const char* key, const std::string& value) { ini.Write(kSection, key, value); };
    write("NormalisationLeft", TextOf(EditLR));
    write("NormalisationRight", TextOf(EditR));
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
    if (waitingForTranscoder_) {
        // The Save command still waits: the program ends once it has
        // returned and its temporary file is gone.
        event->ignore();
        closeAfterSave_ = true;
        hide();
        return;
    }
    event->accept();
}

void TForm1::closeEvent(QCloseEvent* event) { FormClose(event); }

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

ConversionSettings TForm1::Settings() const {
    ConversionSettings settings;
    settings.modifyVolume = CheckVolume->isChecked();
    settings.normalise = RadioButton1->isChecked();
    settings.lockLR = CheckLock->isChecked();
    settings.percentLR = TextOf(EditLR);
    settings.percentR = TextOf(EditR);
    settings.compress = CheckDC->isChecked();
    settings.compressDb = TrackBarDRC->value();
    settings.modifySampling = CheckSampling->isChecked();
    settings.outputRate = TextOf(ComboBoxSampling);
    settings.modifyFrame = CheckFrame->isChecked();
    settings.inputFps = TextOf(ComboBoxFrameInput);
    settings.outputFps = TextOf(ComboBoxFrameOutput);
    return settings;
}

void TForm1::AdjustOutputRate(const std::string& text) {
    ComboBoxSampling->setEditText(QString::fromStdString(text));
}

void TForm1::AdjustOutputFps(const std::string& text) {
    ComboBoxFrameOutput->setEditText(QString::fromStdString(text));
}

void TForm1::ReportProgress(int percent) {
    ProgressBar1->setValue(percent);
    Repaint();
}

void TForm1::Repaint() { repaint(); }

// ---------------------------------------------------------------------------
// The Open command.

void TForm1::ButtonOpenClick() {
    SetStatus("Status:");
    const std::optional<QString> chosen = dialogs_->AskOpenFileName();
    if (!chosen) return;
    inputFileName = LocalName(*chosen);
    const std::optional<std::int32_t> rate = ProbeWaveSampleRate(inputFileName);
    if (!rate) return;
    SetCaption(Label6, QStringLiteral("Input Rate:    ") + QString::fromStdString(IntegerToText(*rate)) +
                           QStringLiteral(" Hz"));
}

// ---------------------------------------------------------------------------
// The Save command.

void TForm1::ButtonSaveClick() {
    SetStatus("Status:");
    const std::optional<QString> chosen = dialogs_->AskSaveFileName();
    if (!chosen) return;
    const std::string chosenName = LocalName(*chosen);
    if (OutputNamesInput(chosenName, inputFileName)) {
        SetStatus("Error: Use different name!");
        return;
    }

    // Reads the bitrate text first, for every output type.
    const ConversionSettings settings = Settings();
    const TranscodePlan plan = PlanOutput(chosenName, TextOf(ComboBoxBitrate), settings, inputFileName);
    if (TemporaryNamesInput(plan, inputFileName)) {
        SetStatus("Error: Use different name!");
        return;
    }
    wavFileName = plan.wavFileName;

    ProgressBar1->setValue(0);
    // A check only: the engine reads the frame rates again where it uses them.
    ParseRealText(TextOf(ComboBoxFrameInput));
    ParseRealText(TextOf(ComboBoxFrameOutput));

    if (settings.modifyVolume && settings.normalise) {
        SetStatus("Status: Reading file...");
        if (ScanPeaks(inputFileName, peakLevels, *this) == InputKind::NotWave) {
            SetStatus("Error: Not a WAV file!");
            return;
        }
    }

    SetStatus(plan.transcode ? "Status: Writing temporary file..." : "Status: Writing file...");
    if (RunsEngine(plan)) {
        if (ConvertFile(inputFileName, wavFileName, settings, peakLevels, drcCurve, *this) ==
            InputKind::NotWave) {
            SetStatus("Error: Not a WAV file!");
            return;
        }
    } else if (!OpenWaveInput(inputFileName)) {
        // Passing through, the transcoder reads the input itself; only a WAV
        // file may reach it.
        SetStatus("Error: Not a WAV file!");
        return;
    }

    if (plan.transcode) {
        SetStatus("Status: Transcoding file...");
        Repaint();
        if (!Transcode(plan, chosenName)) return;
    }
    SetStatus("Status: File written!");
}

bool TForm1::Transcode(const TranscodePlan& plan, const std::string& chosenName) {
    ExitStatus status;
    {
        TemporaryFileRemover temporaryFile(plan);
        const std::string folder = transcoderFolder_.empty() ? ProgramFolder() : transcoderFolder_;
        const std::vector<std::string> arguments = TranscoderArguments(plan, chosenName);
        CommandButtonsDisabled buttons(ButtonOpen, ButtonSave);
        TranscoderProcess process = StartTranscoder(folder, arguments);
        WaitForEnd(process);
        status = process.Status();
    }
    // The temporary file is gone and the buttons are back: now say how it went.
    const std::optional<std::string> failure = TranscodeFailure(status, chosenName);
    if (!failure) return true;
    SetStatus(status.kind == ExitStatus::Kind::NotStarted ? "Error: Transcoder did not start!"
                                                          : "Error: Transcoding failed!");
    ShowErrorBox(this, QString::fromLocal8Bit(failure->c_str()));
    return false;
}

void TForm1::WaitForEnd(TranscoderProcess& process) {
    // The window keeps handling its events while the transcoder runs; the
    // loop sleeps until the process's end wakes it.
    waitingForTranscoder_ = true;
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> ended;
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
    while (!process.HasEnded()) {
        // An event loop that will not run (the application is quitting)
        // leaves a plain blocking wait.
        if (loop.exec() < 0) process.Wait();
    }
    waitingForTranscoder_ = false;
}
