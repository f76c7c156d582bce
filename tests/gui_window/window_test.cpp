// The main window: its design values, the fit of its texts, the enabling
// rules, the trackbar's hint, the settings file, closing, the Enter key and
// the values it hands the engine.
#include <unistd.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWindow>
#include <QtTest>

#include "TrackbarEx.h"
#include "window_support.h"

namespace {

// Every control of the window, on the window itself and in its group boxes.
const QStringList kControls = {"LabelLoudness",
                               "GroupBox1",
                               "GroupBox2",
                               "GroupBox3",
                               "GroupBox4",
                               "LabelStatus",
                               "ButtonOpen",
                               "ButtonSave",
                               "ProgressBar1",
                               "CheckVolume",
                               "CheckLock",
                               "CheckDC",
                               "RadioButton1",
                               "RadioButton2",
                               "RadioButton3",
                               "Label13",
                               "EditLR",
                               "Label11",
                               "Label14",
                               "EditR",
                               "Label12",
                               "Label17",
                               "Label1",
                               "Label9",
                               "Label4",
                               "TrackBarDRC",
                               "CheckSampling",
                               "Label6",
                               "Label7",
                               "ComboBoxSampling",
                               "Label8",
                               "CheckFrame",
                               "Label2",
                               "ComboBoxFrameInput",
                               "Label15",
                               "Label5",
                               "ComboBoxFrameOutput",
                               "Label16",
                               "Label18",
                               "ComboBoxBitrate",
                               "Label3",
                               "CheckQuality",
                               "CheckPitch"};

// The controls whose enabling follows the check boxes.
const QStringList kGoverned = {
    "CheckLock", "CheckDC",     "RadioButton1",     "RadioButton2",       "RadioButton3",        "EditLR",
    "EditR",     "TrackBarDRC", "ComboBoxSampling", "ComboBoxFrameInput", "ComboBoxFrameOutput", "CheckQuality",
    "CheckPitch"};

// The keys in the order in which they are written: the fourteen classic
// ones, the two resampling flags, the two dialog folders, the loudness
// target.
const QStringList kKeys = {"NormalisationLeft",
                           "NormalisationRight",
                           "SampleRate",
                           "InVideoFPS",
                           "OutVideoFPS",
                           "CompressdB",
                           "Bitrate",
                           "ModifyVolume",
                           "LockLR",
                           "DynamicCompression",
                           "NormaliseSound",
                           "AmplifySound",
                           "ModifySampling",
                           "ModifyFrame",
                           "HighQuality",
                           "KeepPitch",
                           "OpenFolder",
                           "SaveFolder",
                           "LoudnessTarget",
                           "TruePeakCeiling",
                           "NormaliseLoudness"};

// The exact bytes the first close writes when no settings file existed. The section header comes
// first, then every key of kKeys in that order with the design values, except Bitrate, which is
// the first-start default 224 rather than the designed 256. firstStart compares byte for byte, so
// any change to key order, a default or the line ending must be made here too.
const QByteArray kFirstStartFile =
    "[sondrel]\n"
    "NormalisationLeft=90\n"
    "NormalisationRight=90\n"
    "SampleRate=48000\n"
    "InVideoFPS=23.976\n"
    "OutVideoFPS=25\n"
    "CompressdB=0\n"
    "Bitrate=224\n"
    "ModifyVolume=1\n"
    "LockLR=1\n"
    "DynamicCompression=0\n"
    "NormaliseSound=1\n"
    "AmplifySound=0\n"
    "ModifySampling=1\n"
    "ModifyFrame=1\n"
    "HighQuality=0\n"
    "KeepPitch=0\n"
    "OpenFolder=\n"
    "SaveFolder=\n"
    "LoudnessTarget=-23\n"
    "TruePeakCeiling=-1\n"
    "NormaliseLoudness=0\n";

// findChild searches all descendants by default, so controls inside the group boxes are found by
// name as well. An unknown name only logs a warning and returns null. Callers that dereference the
// result without checking, such as designFont and noClippedCaptions, depend on every listed name
// existing.
QWidget* Control(TForm1& form, const QString& name) {
    auto* widget = form.findChild<QWidget*>(name);
    if (!widget) qWarning("no control %s", qPrintable(name));
    return widget;
}

// The caption of a button, label or group box, the text of an edit or combo box.
QString TextOf(const QWidget* widget) {
    // The group box is tested first and gives its title. The check boxes, radio buttons and push
    // buttons all share the QAbstractButton branch. Widgets that match no branch, such as the
    // progress bar and the trackbar, give an empty string, which is what controlDesign expects for
    // ProgressBar1 and TrackBarDRC.
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    return {};
}

// "Name" gives a box's tick ("1" or "0"), a text or a trackbar position;
// "Name.hint" its tooltip, "Name.enabled" "1" or "0"; "error" the texts of
// the error boxes shown so far, joined by "|".
QString ValueOf(TestWindow& window, const QString& what) {
    // "error" is handled before any control lookup. An empty list joins to "", so the expectation
    // "error=" asserts that no error box was shown at all.
    if (what == QLatin1String("error")) return window.errors.texts.join(QLatin1Char('|'));
    // For example, "TrackBarDRC.hint" splits into "TrackBarDRC" and "hint". Only the first two
    // parts are ever read.
    const QStringList parts = what.split(QLatin1Char('.'));
    QWidget* widget = Control(*window.form, parts[0]);
    if (!widget) return QStringLiteral("<no control>");
    // A property suffix takes precedence over the control's own value. An unrecognised suffix
    // gives a marker text that matches no expectation, so a misspelt suffix fails loudly.
    if (parts.size() > 1) {
        if (parts[1] == QLatin1String("hint")) return widget->toolTip();
        if (parts[1] == QLatin1String("enabled")) return widget->isEnabled() ? "1" : "0";
        return QStringLiteral("<unknown property>");
    }
    // Buttons are tested before sliders, so every check box and radio button reports its tick as
    // "1" or "0". The trackbar answers through the QSlider branch, which expectations such as
    // "TrackBarDRC=13" rely on.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->isChecked() ? "1" : "0";
    if (const auto* slider = qobject_cast<const QSlider*>(widget)) return QString::number(slider->value());
    return TextOf(widget);
}

// Checks every "what=value" of `expected` (see ValueOf).
void CheckValues(TestWindow& window, const QStringList& expected) {
    for (const QString& entry : expected) {
        // The entry is split at its first '='. For "EditLR=80", `what` is "EditLR", and the code
        // compares "EditLR=" plus the actual text with "EditLR=80". The whole string is compared
        // so that a failure message names the control on both sides.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString what = entry.left(equals);
        QCOMPARE(what + QLatin1Char('=') + ValueOf(window, what), entry);
    }
}

// Sets controls from "Name=value" entries: a text, a tick "1"/"0", a
// trackbar position. A radio button can be cleared as well.
void SetValues(TForm1& form, const QStringList& changes) {
    // The entries are applied in list order, and each one takes effect immediately. A later entry
    // can therefore meet a control that an earlier entry has already disabled or re-enabled.
    for (const QString& entry : changes) {
        // The name is the text before the first '='. The value is everything after it, so a value
        // may itself contain '=' or line breaks, as lineBreakInText uses.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString value = entry.mid(equals + 1);
        // For an unknown name, Control gives null. qobject_cast of null is null, so the entry
        // falls through every branch after the warning and changes nothing.
        QWidget* widget = Control(form, entry.left(equals));
        // An auto-exclusive radio button that is checked cannot be unchecked with
        // setChecked(false). Exclusivity is therefore switched off while clearing ("0") and left
        // on while selecting ("1"), so selecting still unchecks its siblings. It is switched back
        // on afterwards in both cases.
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            radio->setAutoExclusive(value == QLatin1String("1"));
            radio->setChecked(value == QLatin1String("1"));
            radio->setAutoExclusive(true);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // setChecked emits toggled but not clicked. Handlers that react only to a click are
            // therefore not run here, unlike the click() calls that enablingRules uses.
            button->setChecked(value == QLatin1String("1"));
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            // toInt gives 0 for text that is not a number.
            slider->setValue(value.toInt());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(value);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // setEditText only changes the shown text, so a value that is not among the items
            // (such as "200") is never added to the list.
            combo->setEditText(value);
        }
    }
}

// Splitting "a\nb\n" gives "a", "b" and a trailing empty piece. Only that last empty piece is
// dropped, so the count equals the number of written lines while interior blank lines are kept.
QByteArrayList Lines(const QByteArray& text) {
    QByteArrayList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Renders the settings on one line so that a single QCOMPARE shows every difference. Texts are
// wrapped in brackets so that spaces stay visible, as in "[ 80.5 ]", and an empty text shows as
// "[]". A missing optional shows as "[(none)]". Plain std::string fields such as percentLR convert
// implicitly into an optional that holds a value.
QString Describe(const SettingsTexts& texts) {
    const ConversionSettings& s = texts.choices;
    const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    const auto text = [](const std::optional<std::string>& value) {
        return QLatin1Char('[') + QString::fromStdString(value.value_or("(none)")) + QLatin1Char(']');
    };
    return QStringLiteral("modifyVolume=") + flag(s.modifyVolume) + QStringLiteral(" normalise=") + flag(s.normalise) +
           QStringLiteral(" lockLR=") + flag(s.lockLR) + QStringLiteral(" percentLR=") + text(texts.percentLR) +
           QStringLiteral(" percentR=") + text(texts.percentR) + QStringLiteral(" compress=") + flag(s.compress) +
           QStringLiteral(" compressDb=") + QString::number(s.compressDb) + QStringLiteral(" modifySampling=") +
           flag(s.modifySampling) + QStringLiteral(" outputRate=") + text(texts.outputRate) +
           QStringLiteral(" modifyFrame=") + flag(s.modifyFrame) + QStringLiteral(" inputFps=") + text(texts.inputFps) +
           QStringLiteral(" outputFps=") + text(texts.outputFps) + QStringLiteral(" highQuality=") +
           flag(s.highQuality) + QStringLiteral(" keepPitch=") + flag(s.keepPitch);
}

// The pixel width the caption needs in the control's own font. It is the base that
// noClippedCaptions and labelTextsFit add style metrics to.
int CaptionWidth(const QWidget* widget) {
    return QFontMetrics(widget->font()).horizontalAdvance(TextOf(widget));
}

}  // namespace

// QTest runs the private slots in declaration order. Each test builds its own TestWindow with a
// fresh temporary folder, so only the application-wide names set in initTestCase carry over from
// one test to the next.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test, so every window is created under the same application
    // names as in the running program.
    void initTestCase() {
        // As the program's start sets them up.
        QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
        QApplication::setApplicationDisplayName(QString());
    }

    // Equal minimum and maximum sizes fix the window at 368 by 297. The size is checked again
    // after showing to prove the window manager did not resize it.
    void windowDesign() {
        TestWindow window;
        TForm1& form = *window.form;
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Sondrel by Vesk & Ploon  V1.3"));
        QCOMPARE(form.size(), QSize(368, 297));
        QCOMPARE(form.minimumSize(), QSize(368, 297));
        QCOMPARE(form.maximumSize(), QSize(368, 297));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(form.toolTip().isEmpty());
        QVERIFY(window.errors.texts.isEmpty());

        form.show();
        // Waiting for exposure ensures the frame geometry and screen used below are the real ones
        // rather than pre-show guesses.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowHandle()->title(), QStringLiteral("Sondrel by Vesk & Ploon  V1.3"));
        QCOMPARE(form.size(), QSize(368, 297));
        // Centred on the screen when first shown.
        const QPoint offCentre = form.frameGeometry().center() - form.screen()->availableGeometry().center();
        // manhattanLength sums the absolute x and y offsets. An offset of 1,1 passes, while 2,1
        // fails. The small tolerance absorbs rounding when the free space on the screen has an odd
        // size.
        QVERIFY2(offCentre.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off centre by %1,%2").arg(offCentre.x()).arg(offCentre.y())));
    }

    // Without the design font, a substitute font would be reported, so the test skips rather than
    // fails. QFontInfo describes the font actually resolved, not the one requested.
    void designFont() {
        if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
            QSKIP("Liberation Sans is not installed; the fit of the texts is checked by noClippedCaptions");
        }
        TestWindow window;
        const QFontInfo font(window.form->font());
        QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(font.pixelSize(), 10);
        // Every control inherits the window's font.
        for (const QString& name : kControls) QCOMPARE(Control(*window.form, name)->font(), window.form->font());
    }

    // One row per control: its object name, its parent's object name, its geometry relative to
    // that parent, and its caption or text. The row name is the control name.
    void controlDesign_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        // Labels size themselves: for them only the place counts (size -1 x -1).
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Every row is declared through this helper so that the four columns always arrive in the
        // order addColumn declared them.
        const auto row = [](const char* name, const char* parent, QRect geometry, const char* text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << geometry
                                << QString::fromLatin1(text);
        };
        // Labels get a -1 by -1 rectangle. controlDesign reads a negative width as "check the
        // position only".
        const auto label = [&](const char* name, const char* parent, int left, int top, const char* text) {
            row(name, parent, QRect(left, top, -1, -1), text);
        };
        row("GroupBox1", "Form1", QRect(8, 8, 185, 177), "Sound volume");
        row("GroupBox3", "Form1", QRect(200, 8, 161, 113), "Sound sampling rate");
        row("GroupBox2", "Form1", QRect(200, 128, 161, 121), "Video frame rate");
        row("GroupBox4", "Form1", QRect(8, 192, 185, 57), "MP2/MP3/AC3 settings");
        label("LabelStatus", "Form1", 200, 260, "Status: ");
        row("ButtonOpen", "Form1", QRect(8, 262, 89, 27), "Open");
        row("ButtonSave", "Form1", QRect(104, 262, 89, 27), "Save");
        row("ProgressBar1", "Form1", QRect(200, 276, 161, 13), "");
        row("CheckVolume", "GroupBox1", QRect(8, 24, 97, 17), "Modify Volume");
        row("CheckLock", "GroupBox1", QRect(8, 40, 97, 17), "Lock L/R ratio");
        row("CheckDC", "GroupBox1", QRect(8, 56, 105, 17), "DR Compression");
        row("RadioButton1", "GroupBox1", QRect(8, 72, 105, 17), "Normalise sound");
        row("RadioButton2", "GroupBox1", QRect(8, 88, 97, 17), "Amplify sound");
        row("RadioButton3", "GroupBox1", QRect(8, 104, 97, 16), "Loudness");
        label("Label13", "GroupBox1", 8, 128, "L/R");
        row("EditLR", "GroupBox1", QRect(40, 120, 41, 21), "90");
        label("Label11", "GroupBox1", 88, 128, "%");
        label("Label14", "GroupBox1", 8, 152, "R");
        row("EditR", "GroupBox1", QRect(40, 144, 41, 21), "90");
        label("Label12", "GroupBox1", 88, 152, "%");
        label("Label17", "GroupBox1", 120, 24, "dB");
        label("Label1", "GroupBox1", 120, 48, "0");
        label("Label9", "GroupBox1", 120, 96, "10");
        label("Label4", "GroupBox1", 120, 144, "20");
        row("TrackBarDRC", "GroupBox1", QRect(136, 40, 41, 126), "");
        row("CheckSampling", "GroupBox3", QRect(8, 24, 121, 17), "Modify sampling rate");
        row("CheckQuality", "GroupBox3", QRect(8, 88, 145, 17), "High quality resampling");
        label("Label6", "GroupBox3", 8, 48, "Input rate: ");
        label("Label7", "GroupBox3", 8, 72, "Output rate");
        row("ComboBoxSampling", "GroupBox3", QRect(72, 64, 57, 21), "48000");
        label("Label8", "GroupBox3", 136, 72, "Hz");
        row("CheckFrame", "GroupBox2", QRect(8, 24, 105, 17), "Modify frame rate");
        label("Label2", "GroupBox2", 8, 56, "Input rate");
        row("ComboBoxFrameInput", "GroupBox2", QRect(72, 48, 57, 21), "23.976");
        label("Label15", "GroupBox2", 136, 56, "fps");
        label("Label5", "GroupBox2", 8, 80, "Output rate");
        row("ComboBoxFrameOutput", "GroupBox2", QRect(72, 72, 57, 21), "25");
        label("Label16", "GroupBox2", 136, 80, "fps");
        row("CheckPitch", "GroupBox2", QRect(8, 96, 97, 17), "Keep pitch");
        label("Label18", "GroupBox4", 32, 32, "Bitrate");
        // The first start replaces the designed "256" with the default "224".
        row("ComboBoxBitrate", "GroupBox4", QRect(72, 24, 57, 21), "224");
        label("Label3", "GroupBox4", 136, 32, "kbps");
    }

    // A first start without a settings file shows every design value.
    void controlDesign() {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        TestWindow window;
        QWidget* control = Control(*window.form, name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        // For a label, only its top-left corner is checked, because its size depends on its text
        // and font. Every other control must match its rectangle exactly.
        if (geometry.width() < 0) {
            QCOMPARE(control->pos(), geometry.topLeft());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        QCOMPARE(TextOf(control), text);
        // Plain text format makes characters such as '<' or '&' in a caption show literally rather
        // than as markup.
        if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The first row covers ticks and selection after a first start. The trackbar's hint is empty
    // because its value has not changed yet.
    void designStates_data() {
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ticks and selection")
            << QStringList{"CheckVolume=1",     "CheckLock=1",     "CheckDC=0",    "RadioButton1=1",
                           "RadioButton2=0",    "CheckSampling=1", "CheckFrame=1", "TrackBarDRC=0",
                           "TrackBarDRC.hint=", "CheckQuality=0",  "CheckPitch=0", "error="};
        // EditR starts disabled because the lock is ticked, and TrackBarDRC starts disabled
        // because compression is not.
        QTest::newRow("enabled as designed") << QStringList{
            "CheckLock.enabled=1",           "CheckDC.enabled=1",          "RadioButton1.enabled=1",
            "RadioButton2.enabled=1",        "EditLR.enabled=1",           "EditR.enabled=0",
            "TrackBarDRC.enabled=0",         "ComboBoxSampling.enabled=1", "ComboBoxFrameInput.enabled=1",
            "ComboBoxFrameOutput.enabled=1", "CheckQuality.enabled=1",     "CheckPitch.enabled=1",
            "ButtonOpen.enabled=1",          "ButtonSave.enabled=1"};
    }

    // Each row builds a fresh window, so the two rows check the same first-start state
    // independently.
    void designStates() {
        QFETCH(QStringList, expected);
        TestWindow window;
        CheckValues(window, expected);
    }

    // click() behaves like a user's click. Checking the other button afterwards proves the first
    // three radio buttons form one exclusive group in both directions.
    void radioButtonsAreOneGroup() {
        TestWindow window;
        window.form->RadioButton2->click();
        QVERIFY(window.form->RadioButton2->isChecked());
        QVERIFY(!window.form->RadioButton1->isChecked());
        window.form->RadioButton1->click();
        QVERIFY(window.form->RadioButton1->isChecked());
        QVERIFY(!window.form->RadioButton2->isChecked());
    }

    // The bar covers 0 to 100 and starts empty. hostWritesBack later drives it to 42 through
    // ReportProgress.
    void progressBar() {
        TestWindow window;
        const QProgressBar* bar = window.form->ProgressBar1;
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }

    // The two frame-rate boxes share one item list, and every list is compared item by item in
    // order.
    void comboBoxes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        const QStringList frameRates = {"23.976", "25", "29.97", "30"};
        QTest::newRow("sampling rate") << "ComboBoxSampling" << QStringList{"22050", "32000", "44100", "48000"};
        QTest::newRow("input frame rate") << "ComboBoxFrameInput" << frameRates;
        QTest::newRow("output frame rate") << "ComboBoxFrameOutput" << frameRates;
        QTest::newRow("bitrate") << "ComboBoxBitrate"
                                 << QStringList{"96", "112", "128", "160", "192", "224", "256", "320", "384", "448"};
    }

    // Editable boxes with fixed items: a typed text counts as it stands and is
    // never added to the list.
    void comboBoxes() {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        // Each row gets a fresh window, so the typed "777" of one row cannot leak into another.
        TestWindow window;
        auto* combo = qobject_cast<QComboBox*>(Control(*window.form, name));
        QVERIFY(combo);
        QVERIFY(combo->isEditable());
        QStringList actual;
        for (int i = 0; i < combo->count(); ++i) actual << combo->itemText(i);
        QCOMPARE(actual, items);

        // The window is shown and exposed first, so the key events below reach a visible, editable
        // line edit.
        window.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
        // The box is cleared first so the keystrokes replace "48000", "23.976" and so on rather
        // than appending to them.
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("777"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        // Return must keep the typed text as the current text while leaving the item count
        // unchanged, and findText returning -1 shows that no new item was inserted.
        QCOMPARE(combo->currentText(), QStringLiteral("777"));
        QCOMPARE(combo->count(), items.size());
        QCOMPARE(combo->findText(QStringLiteral("777")), -1);
    }

    // Fresh window: the trackbar is at its design state, disabled because compression is off.
    void trackBarSetup() {
        TestWindow window;
        TTrackBarEx* trackBar = window.form->TrackBarDRC;
        QCOMPARE(trackBar->orientation(), Qt::Vertical);
        QCOMPARE(trackBar->minimum(), 0);
        QCOMPARE(trackBar->maximum(), 20);
        QCOMPARE(trackBar->value(), 0);
        QCOMPARE(trackBar->pageStep(), 5);
        QCOMPARE(trackBar->singleStep(), 1);
        QCOMPARE(trackBar->tickInterval(), 5);
        QCOMPARE(trackBar->tickPosition(), QSlider::TicksBothSides);
        // These accessors belong to the trackbar class itself. The test pins their design values:
        // no fixed length, no selection range, a thumb of size 20, and a selection of 0 to 0.
        QCOMPARE(trackBar->FixedLength(), false);
        QCOMPARE(trackBar->SelEnabled(), false);
        QCOMPARE(trackBar->Thumb(), true);
        QCOMPARE(trackBar->ThumbSize(), 20);
        QCOMPARE(trackBar->SelStart(), 0);
        QCOMPARE(trackBar->SelEnd(), 0);

        // 0 at the top, 20 at the bottom.
        const int topAtZero = trackBar->ThumbRect().top();
        trackBar->setValue(20);
        QVERIFY2(trackBar->ThumbRect().top() > topAtZero, "the thumb at 20 is not below the thumb at 0");
        // The value is reset to 0 so the key steps below start from the design position.
        trackBar->setValue(0);

        // Down and Page Down move the thumb down, towards 20.
        window.form->CheckDC->click();
        QVERIFY(trackBar->isEnabled());
        // With a single step of 1 and a page step of 5, the value goes from 0 to 1 on Down, from 1
        // to 6 on Page Down, and from 6 to 5 on Up. The hint then follows the last value, "5".
        QTest::keyClick(trackBar, Qt::Key_Down);
        QCOMPARE(trackBar->value(), 1);
        QTest::keyClick(trackBar, Qt::Key_PageDown);
        QCOMPARE(trackBar->value(), 6);
        QTest::keyClick(trackBar, Qt::Key_Up);
        QCOMPARE(trackBar->value(), 5);
        QCOMPARE(trackBar->toolTip(), QStringLiteral("5"));
    }

    // Walks the focus chain from ButtonOpen and records only the listed controls. Labels, group
    // boxes and any unnamed inner widgets are passed over, so only the relative order of the
    // listed controls counts.
    void tabOrder() {
        TestWindow window;
        const QStringList expected = {"ButtonOpen",
                                      "ButtonSave",
                                      "CheckVolume",
                                      "CheckLock",
                                      "CheckDC",
                                      "RadioButton1",
                                      "RadioButton2",
                                      "RadioButton3",
                                      "EditLR",
                                      "EditR",
                                      "TrackBarDRC",
                                      "CheckFrame",
                                      "ComboBoxFrameInput",
                                      "ComboBoxFrameOutput",
                                      "CheckPitch",
                                      "CheckSampling",
                                      "ComboBoxSampling",
                                      "CheckQuality",
                                      "ComboBoxBitrate"};
        QStringList visited;
        QWidget* start = window.form->ButtonOpen;
        QWidget* widget = start;
        // The 10000-step bound ends the loop even if the chain never leads back to ButtonOpen.
        for (int step = 0; step < 10000; ++step) {
            // A name equal to the one just recorded is not recorded again, so one control never
            // appears twice in a row.
            if (expected.contains(widget->objectName()) &&
                (visited.isEmpty() || visited.last() != widget->objectName())) {
                visited << widget->objectName();
            }
            widget = widget->nextInFocusChain();
            if (widget == start) break;
        }
        QCOMPARE(visited, expected);
        // A place in the focus chain alone does not make Tab stop on a widget, so each listed
        // control must also accept focus by Tab.
        for (const QString& name : expected) {
            QVERIFY2(Control(*window.form, name)->focusPolicy() & Qt::TabFocus, qPrintable(name));
        }
    }

    // The hints are compared character for character, so any change to a hint's wording must be
    // repeated here.
    void hints_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::newRow("CheckVolume") << "CheckVolume"
                                     << "This butoon should be checked if audio volume should be modified.";
        QTest::newRow("CheckLock") << "CheckLock"
                                   << "If checked, left and right audio channels will be amplified by the same factor.";
        QTest::newRow("CheckDC")
            << "CheckDC"
            << "Dynamic Range Compression: Useful for some compressed audio where speech volume is too low.";
        QTest::newRow("RadioButton1") << "RadioButton1"
                                      << "If checked, the loudest peak will become equal to the specified ammount (in "
                                         "%) of the max. possible value.";
        QTest::newRow("RadioButton2") << "RadioButton2"
                                      << "Ordinary amplification of the signal by the specified ammount (in %).";
        QTest::newRow("RadioButton3") << "RadioButton3"
                                      << "The integrated loudness (EBU R128) becomes the target in LUFS; a limiter "
                                         "keeps the true peak at or below the ceiling in dBTP.";
        QTest::newRow("CheckSampling") << "CheckSampling"
                                       << "Check, if audio sampling rate should be modified.";
        QTest::newRow("CheckFrame") << "CheckFrame"
                                    << "Check if video input rate does not match video output rate. This option in "
                                       "fact modifies time span of the audio file.";
        QTest::newRow("Label6")
            << "Label6"
            << "The sampling rate of the input file will be written after selecting input file (\"Open\" button).";
        QTest::newRow("CheckQuality")
            << "CheckQuality"
            << "Band-limited resampling: no aliasing when the sampling rate or the speed changes. A little slower.";
        QTest::newRow("CheckPitch") << "CheckPitch"
                                    << "The speed follows the frame rate while voices and music keep their pitch.";
    }

    void hints() {
        QFETCH(QString, name);
        QFETCH(QString, hint);
        TestWindow window;
        QCOMPARE(Control(*window.form, name)->toolTip(), hint);
    }

    // No widget of the window other than those with a hint shows a tooltip;
    // the trackbar's stays empty until its first change.
    void noOtherHints() {
        TestWindow window;
        const QStringList withHint = {"CheckVolume",  "CheckLock",    "CheckDC",       "RadioButton1",
                                      "RadioButton2", "RadioButton3", "CheckSampling", "CheckFrame",
                                      "Label6",       "CheckQuality", "CheckPitch",    "LabelLoudness"};
        QVERIFY(window.form->toolTip().isEmpty());
        int checked = 0;
        for (const QWidget* widget : window.form->findChildren<QWidget*>()) {
            // findChildren also returns widgets that live in separate top-level windows, such as
            // the combo boxes' popups. These are skipped by comparing window() with the form.
            if (widget->window() != window.form.get() || withHint.contains(widget->objectName())) continue;
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName() + ": " + widget->toolTip()));
            ++checked;
        }
        // The count guard proves the loop really examined at least as many widgets as there are
        // controls without a hint: with 43 controls and 12 hints, at least 31.
        QVERIFY(checked >= kControls.size() - withHint.size());
    }

    // Every caption fits its control in the window's font.
    void noClippedCaptions() {
        TestWindow window;
        QStringList clipped;
        for (const QString& name : kControls) {
            QWidget* widget = Control(*window.form, name);
            const QStyle* style = widget->style();
            int needed = -1;
            if (qobject_cast<QCheckBox*>(widget)) {
                needed = CaptionWidth(widget) + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget);
            } else if (qobject_cast<QRadioButton*>(widget)) {
                needed = CaptionWidth(widget) +
                         style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
            } else if (qobject_cast<QPushButton*>(widget)) {
                needed = CaptionWidth(widget) + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget);
            } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                // The style is asked where it would draw the group box's label. That label
                // rectangle must lie inside the box and be at least as wide as the title.
                QStyleOptionGroupBox option;
                option.initFrom(box);
                option.text = box->title();
                option.textAlignment = box->alignment();
                option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                const QRect labelRect =
                    style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
                if (!box->rect().contains(labelRect) || labelRect.width() < CaptionWidth(box)) clipped << name;
                continue;
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                // A label must be at least as wide as its text and must lie wholly inside its
                // parent, so that a parent cannot clip it.
                if (label->width() < CaptionWidth(label) ||
                    !label->parentWidget()->rect().contains(label->geometry())) {
                    clipped << name;
                }
                continue;
            }
            if (needed > widget->width()) {
                // The message gives the needed and actual widths in pixels, so a failure shows by
                // how much a caption overflows.
                clipped << QStringLiteral("%1 (%2 > %3)").arg(name).arg(needed).arg(widget->width());
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    }

    // Every status line the commands can write into LabelStatus, the widest input-rate texts for
    // Label6, and the short "L" that Label13 shows when unlocked.
    void labelTextsFit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        for (const char* status :
             {"Status:", "Status: Reading file...", "Status: Writing file...", "Status: Writing temporary file...",
              "Status: Transcoding file...", "Status: File written!", "Error: Use different name!"}) {
            QTest::newRow(status) << "LabelStatus" << QString::fromLatin1(status);
        }
        QTest::newRow("input rate 48000") << "Label6"
                                          << "Input Rate:    48000 Hz";
        QTest::newRow("input rate 192000") << "Label6"
                                           << "Input Rate:    192000 Hz";
        QTest::newRow("left only") << "Label13"
                                   << "L";
    }

    // The texts the commands write into labels stay inside the label's parent.
    void labelTextsFit() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        TestWindow window;
        auto* label = qobject_cast<QLabel*>(Control(*window.form, name));
        QVERIFY(label);
        TForm1::SetCaption(label, text);
        QCOMPARE(label->text(), text);
        // A label that kept the width of its shorter design text would fail here once a longer
        // status is written.
        QVERIFY2(label->width() >= CaptionWidth(label), qPrintable(QString::number(label->width())));
        QVERIFY2(label->parentWidget()->rect().contains(label->geometry()),
                 qPrintable(QStringLiteral("label at %1,%2 size %3x%4")
                                .arg(label->x())
                                .arg(label->y())
                                .arg(label->width())
                                .arg(label->height())));
    }

    // Columns: an optional settings file (empty means no file, a first start), buttons to click in
    // order, the governed controls expected to be enabled, and further values to check.
    // RadioButton3 never needs listing, because it is added whenever RadioButton2 is.
    void enablingRules_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("expected");
        // The governed controls enabled at a first start, with volume on, the lock ticked,
        // compression off, and both sampling and frame on.
        const QStringList allOn = {"CheckLock",    "CheckDC",          "RadioButton1",       "RadioButton2",
                                   "EditLR",       "ComboBoxSampling", "ComboBoxFrameInput", "ComboBoxFrameOutput",
                                   "CheckQuality", "CheckPitch"};
        // What stays enabled when volume is off: the sampling and frame boxes and the two
        // resampling choices.
        const QStringList combos = {"ComboBoxSampling", "ComboBoxFrameInput", "ComboBoxFrameOutput", "CheckQuality",
                                    "CheckPitch"};
        // Unticking volume disables its controls but keeps their ticks, as the expected
        // "CheckLock=1" and "CheckDC=0" show.
        QTest::newRow("untick volume") << QByteArray() << QStringList{"CheckVolume"} << combos
                                       << QStringList{"Label13=L/R", "CheckLock=1", "CheckDC=0"};
        QTest::newRow("untick and tick volume, locked, no compression")
            << QByteArray() << QStringList{"CheckVolume", "CheckVolume"} << allOn << QStringList{"Label13=L/R"};
        // Unticking the lock enables EditR and shortens Label13 from "L/R" to "L".
        QTest::newRow("untick lock") << QByteArray() << QStringList{"CheckLock"} << allOn + QStringList{"EditR"}
                                     << QStringList{"Label13=L"};
        QTest::newRow("untick and tick lock")
            << QByteArray() << QStringList{"CheckLock", "CheckLock"} << allOn << QStringList{"Label13=L/R"};
        QTest::newRow("tick compression")
            << QByteArray() << QStringList{"CheckDC"} << allOn + QStringList{"TrackBarDRC"} << QStringList{"CheckDC=1"};
        QTest::newRow("tick and untick compression")
            << QByteArray() << QStringList{"CheckDC", "CheckDC"} << allOn << QStringList{};
        // The ticks made before volume was turned off survive while their boxes are disabled, and
        // come back into force when volume is ticked again.
        QTest::newRow("unlocked with compression, volume off keeps the ticks")
            << QByteArray() << QStringList{"CheckLock", "CheckDC", "CheckVolume"} << combos
            << QStringList{"Label13=L", "CheckLock=0", "CheckDC=1"};
        QTest::newRow("unlocked with compression, volume off and on")
            << QByteArray() << QStringList{"CheckLock", "CheckDC", "CheckVolume", "CheckVolume"}
            << allOn + QStringList{"EditR", "TrackBarDRC"} << QStringList{"Label13=L"};
        // Without sampling, only ComboBoxSampling goes off. CheckQuality stays enabled because the
        // frame change still uses it.
        QTest::newRow("untick sampling") << QByteArray() << QStringList{"CheckSampling"}
                                         << QStringList{"CheckLock",           "CheckDC",      "RadioButton1",
                                                        "RadioButton2",        "EditLR",       "ComboBoxFrameInput",
                                                        "ComboBoxFrameOutput", "CheckQuality", "CheckPitch"}
                                         << QStringList{};
        // Without the frame change, both frame boxes and CheckPitch go off, while CheckQuality
        // stays enabled for the sampling change.
        QTest::newRow("untick frame") << QByteArray() << QStringList{"CheckFrame"}
                                      << QStringList{"CheckLock", "CheckDC",          "RadioButton1", "RadioButton2",
                                                     "EditLR",    "ComboBoxSampling", "CheckQuality"}
                                      << QStringList{};
        // High quality serves either change; keeping the pitch only the speed change.
        QTest::newRow("untick sampling and frame")
            << QByteArray() << QStringList{"CheckSampling", "CheckFrame"}
            << QStringList{"CheckLock", "CheckDC", "RadioButton1", "RadioButton2", "EditLR"} << QStringList{};
        QTest::newRow("untick frame and sampling, tick frame")
            << QByteArray() << QStringList{"CheckFrame", "CheckSampling", "CheckFrame"}
            << QStringList{"CheckLock",           "CheckDC",      "RadioButton1",
                           "RadioButton2",        "EditLR",       "ComboBoxFrameInput",
                           "ComboBoxFrameOutput", "CheckQuality", "CheckPitch"}
            << QStringList{};
        // Ticks loaded from the file are kept even when their boxes load disabled.
        QTest::newRow("loaded: both ticked, frame off")
            << QByteArray("[sondrel]\nHighQuality=1\nKeepPitch=1\nModifyFrame=0\n") << QStringList{}
            << QStringList{"CheckLock", "CheckDC",          "RadioButton1", "RadioButton2",
                           "EditLR",    "ComboBoxSampling", "CheckQuality"}
            << QStringList{"CheckQuality=1", "CheckPitch=1"};
        QTest::newRow("loaded: volume and lock off")
            << QByteArray("[sondrel]\nModifyVolume=0\nLockLR=0\n") << QStringList{} << combos
            << QStringList{"Label13=L", "CheckLock=0", "CheckVolume=0"};
        QTest::newRow("loaded: compression on, volume off")
            << QByteArray("[sondrel]\nModifyVolume=0\nDynamicCompression=1\n") << QStringList{} << combos
            << QStringList{"CheckDC=1", "Label13=L/R"};
        QTest::newRow("loaded: compression on, lock off")
            << QByteArray("[sondrel]\nLockLR=0\nDynamicCompression=1\n") << QStringList{}
            << allOn + QStringList{"EditR", "TrackBarDRC"} << QStringList{"Label13=L"};
        QTest::newRow("loaded: sampling and frame off")
            << QByteArray("[sondrel]\nModifySampling=0\nModifyFrame=0\n") << QStringList{}
            << QStringList{"CheckLock", "CheckDC", "RadioButton1", "RadioButton2", "EditLR"} << QStringList{};
        // Everything except volume loads off; ticking volume then enables the volume controls,
        // including EditR (unlocked) and the trackbar (compression on).
        QTest::newRow("loaded: all off, then volume on")
            << QByteArray(
                   "[sondrel]\nModifyVolume=0\nLockLR=0\nDynamicCompression=1\nModifySampling=0\nModifyFrame=0\n")
            << QStringList{"CheckVolume"}
            << QStringList{"CheckLock", "CheckDC", "RadioButton1", "RadioButton2", "EditLR", "EditR", "TrackBarDRC"}
            << QStringList{"Label13=L"};
        // A loudness target has one gain for both channels and a ceiling in EditR.
        QTest::newRow("choose loudness, unlocked")
            << QByteArray() << QStringList{"CheckLock", "RadioButton3"}
            << QStringList{"CheckDC",      "RadioButton1",     "RadioButton2",       "EditLR",
                           "EditR",        "ComboBoxSampling", "ComboBoxFrameInput", "ComboBoxFrameOutput",
                           "CheckQuality", "CheckPitch"}
            << QStringList{"Label13=Level", "CheckLock=0"};
        QTest::newRow("loaded: loudness, volume off")
            << QByteArray("[sondrel]\nModifyVolume=0\nNormaliseLoudness=1\n") << QStringList{} << combos
            << QStringList{"RadioButton3=1", "Label13=Level"};
        // Choosing Amplify after Loudness restores the percentage state: the lock is enabled
        // again, EditR is disabled, and the caption is "L/R".
        QTest::newRow("loudness, then amplify")
            << QByteArray() << QStringList{"RadioButton3", "RadioButton2"} << allOn << QStringList{"Label13=L/R"};
    }

    // An empty settings column means no file, so the window starts as a first start rather than
    // from an empty file.
    void enablingRules() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, expected);
        TestWindow window(settings.isEmpty() ? std::nullopt : std::optional<QByteArray>(settings));
        for (const QString& name : clicks) {
            auto* box = qobject_cast<QAbstractButton*>(Control(*window.form, name));
            // A disabled button ignores click(), so every click must land on an enabled control or
            // the row would test nothing.
            QVERIFY2(box && box->isEnabled(), qPrintable(name));
            box->click();
        }
        QStringList actual;
        // Collected in kGoverned order and then sorted on both sides, so only the set of enabled
        // controls is compared.
        for (const QString& name : kGoverned) {
            if (Control(*window.form, name)->isEnabled()) actual << name;
        }
        QStringList sortedExpected = enabled;
        // The three volume choices follow one rule.
        if (enabled.contains(QStringLiteral("RadioButton2"))) sortedExpected << QStringLiteral("RadioButton3");
        sortedExpected.sort();
        actual.sort();
        QCOMPARE(actual, sortedExpected);
        // Everything else is always enabled.
        for (const QString& name : kControls) {
            // Controls outside kGoverned, such as the main check boxes, the buttons and the
            // labels, must stay enabled whatever was clicked.
            if (!kGoverned.contains(name)) QVERIFY2(Control(*window.form, name)->isEnabled(), qPrintable(name));
        }
        // Each row also asserts that no error box appeared.
        CheckValues(window, expected + QStringList{"error="});
    }

    // The hint is empty until the first change. Going back to 0 afterwards gives "0", so the hint
    // follows every later change, including a change back to the start value.
    void trackBarHint() {
        TestWindow window;
        TTrackBarEx* trackBar = window.form->TrackBarDRC;
        QVERIFY(trackBar->toolTip().isEmpty());
        trackBar->setValue(13);
        QCOMPARE(trackBar->toolTip(), QStringLiteral("13"));
        trackBar->setValue(0);
        QCOMPARE(trackBar->toolTip(), QStringLiteral("0"));
    }

    // With no file beforehand, the first close must create one with exactly the first-start
    // content and raise no error.
    void firstStart() {
        TestWindow window;
        QVERIFY(!QFile::exists(window.settingsPath));
        QCOMPARE(window.form->ComboBoxBitrate->currentText(), QStringLiteral("224"));
        QVERIFY(window.form->close());
        QCOMPARE(window.SavedText(), kFirstStartFile);
        QVERIFY(window.errors.texts.isEmpty());
    }

    // Columns: the loaded file, values checked right after loading, and lines that must appear in
    // the file written at the first close.
    void loadAndSave_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("saved");
        // 35 is above the range, so the trackbar is set to its maximum of 20; the hint shows 20
        // and 20 is saved.
        QTest::newRow("compression above 20")
            << QByteArray("[sondrel]\nCompressdB=35\n")
            << QStringList{"TrackBarDRC=20", "TrackBarDRC.hint=20", "error="} << QStringList{"CompressdB=20"};
        // -4 is brought up to 0. The trackbar does not move from 0, so no change occurs and the
        // hint stays empty.
        QTest::newRow("compression below 0")
            << QByteArray("[sondrel]\nCompressdB=-4\n") << QStringList{"TrackBarDRC=0", "TrackBarDRC.hint=", "error="}
            << QStringList{"CompressdB=0"};
        // A leading "$" is read as hexadecimal, so "$0F" gives 15 and is saved in decimal.
        QTest::newRow("compression hexadecimal")
            << QByteArray("[sondrel]\nCompressdB=$0F\n")
            << QStringList{"TrackBarDRC=15", "TrackBarDRC.hint=15", "error="} << QStringList{"CompressdB=15"};
        // Keys before the bad CompressdB take effect (80 and 30). Everything after it keeps the
        // design values, including Bitrate 256, because the first-start 224 is not applied either.
        // The file then holds those values, an empty OpenFolder among them.
        QTest::newRow("compression 1x stops loading")
            << QByteArray(
                   "[sondrel]\nNormalisationLeft=80\nOutVideoFPS=30\nCompressdB=1x\nBitrate=320\n"
                   "ModifyVolume=0\nLockLR=0\nDynamicCompression=1\nNormaliseSound=0\nAmplifySound=1\n"
                   "ModifySampling=0\nModifyFrame=0\nHighQuality=1\nKeepPitch=1\nOpenFolder=/tmp\n")
            << QStringList{"error='1x' is not a valid integer value.",
                           "EditLR=80",
                           "ComboBoxFrameOutput=30",
                           "TrackBarDRC=0",
                           "ComboBoxBitrate=256",
                           "CheckVolume=1",
                           "CheckLock=1",
                           "CheckDC=0",
                           "RadioButton1=1",
                           "RadioButton2=0",
                           "CheckSampling=1",
                           "CheckFrame=1",
                           "Label13=L/R",
                           "EditR.enabled=0",
                           "TrackBarDRC.enabled=0",
                           "ComboBoxSampling.enabled=1",
                           "CheckQuality=0",
                           "CheckPitch=0"}
            << QStringList{"CompressdB=0",  "Bitrate=256",   "ModifyVolume=1", "LockLR=1",
                           "ModifyFrame=1", "HighQuality=0", "KeepPitch=0",    "OpenFolder="};
        // An empty compression value is refused like any other text that is not an integer, and it
        // too leaves the bitrate at the design value.
        QTest::newRow("compression empty")
            << QByteArray("[sondrel]\nCompressdB=\nBitrate=320\n")
            << QStringList{"error='' is not a valid integer value.", "ComboBoxBitrate=256"}
            << QStringList{"CompressdB=0"};
        // 2147483648 is one more than the largest 32-bit signed integer, so it is refused rather
        // than wrapped around.
        QTest::newRow("compression beyond 32 bits")
            << QByteArray("[sondrel]\nCompressdB=2147483648\nBitrate=320\n")
            << QStringList{"error='2147483648' is not a valid integer value.", "ComboBoxBitrate=256"}
            << QStringList{"CompressdB=0"};
        // A flag that is not a number takes the default silently, with no error box, unlike
        // CompressdB.
        QTest::newRow("flag yes takes the default")
            << QByteArray("[sondrel]\nModifyFrame=yes\nDynamicCompression=yes\n")
            << QStringList{"CheckFrame=1", "CheckDC=0", "error="}
            << QStringList{"ModifyFrame=1", "DynamicCompression=0"};
        QTest::newRow("flag empty takes the default") << QByteArray("[sondrel]\nModifyFrame=\nDynamicCompression=\n")
                                                      << QStringList{"CheckFrame=1", "CheckDC=0", "error="}
                                                      << QStringList{"ModifyFrame=1", "DynamicCompression=0"};
        // Any non-zero number counts as ticked. The flag is written back as 1, and ticking
        // compression enables the trackbar.
        QTest::newRow("flag 2 is true") << QByteArray("[sondrel]\nDynamicCompression=2\n")
                                        << QStringList{"CheckDC=1", "TrackBarDRC.enabled=1", "error="}
                                        << QStringList{"DynamicCompression=1"};
        // "0x1" is read as hexadecimal 1. "yes" falls back to the default for KeepPitch, which is
        // 0.
        QTest::newRow("resampling flags read like the others")
            << QByteArray("[sondrel]\nHighQuality=0x1\nKeepPitch=yes\n")
            << QStringList{"CheckQuality=1", "CheckPitch=0", "error="} << QStringList{"HighQuality=1", "KeepPitch=0"};
        QTest::newRow("flag 0x0 is false")
            << QByteArray("[sondrel]\nModifyFrame=0x0\n")
            << QStringList{"CheckFrame=0", "ComboBoxFrameInput.enabled=0", "ComboBoxFrameOutput.enabled=0", "error="}
            << QStringList{"ModifyFrame=0"};
        // An empty rate is neither refused nor replaced: it shows empty and is written back empty.
        QTest::newRow("empty sample rate") << QByteArray("[sondrel]\nSampleRate=\n")
                                           << QStringList{"ComboBoxSampling=", "error="} << QStringList{"SampleRate="};
        // Texts outside the item lists, and texts that are not numbers, are kept exactly as they
        // stand, both in the boxes and in the file.
        QTest::newRow("texts not among the items")
            << QByteArray("[sondrel]\nBitrate=200\nInVideoFPS=abc\nNormalisationRight=12.5\n")
            << QStringList{"ComboBoxBitrate=200", "ComboBoxFrameInput=abc", "EditR=12.5", "error="}
            << QStringList{"Bitrate=200", "InVideoFPS=abc", "NormalisationRight=12.5"};
        // Both keys at 0 leave neither radio button selected, and that state is saved as two
        // zeros.
        QTest::newRow("both radio keys 0") << QByteArray("[sondrel]\nNormaliseSound=0\nAmplifySound=0\n")
                                           << QStringList{"RadioButton1=0", "RadioButton2=0", "error="}
                                           << QStringList{"NormaliseSound=0", "AmplifySound=0"};
        // When both keys are 1, Amplify wins, and the saved file then carries only AmplifySound=1.
        QTest::newRow("both radio keys 1") << QByteArray("[sondrel]\nNormaliseSound=1\nAmplifySound=1\n")
                                           << QStringList{"RadioButton1=0", "RadioButton2=1", "error="}
                                           << QStringList{"NormaliseSound=0", "AmplifySound=1"};
        // The section name and key names match without regard to case. The key-uniqueness check in
        // loadAndSave shows that such keys are rewritten rather than duplicated.
        QTest::newRow("keys and section in other letter case")
            << QByteArray("[SONDREL]\nbitrate=320\nMODIFYFRAME=0\ncompressdb=7\n")
            << QStringList{"ComboBoxBitrate=320", "CheckFrame=0", "TrackBarDRC=7", "error="} << QStringList{};
        // The Bitrate in [other] is not read and stays in the file, while [sondrel] gets its own
        // Bitrate=224 written.
        QTest::newRow("keys of another section are not read")
            << QByteArray("[other]\nBitrate=320\n[sondrel]\nSampleRate=44100\n")
            << QStringList{"ComboBoxBitrate=224", "ComboBoxSampling=44100", "error="}
            << QStringList{"Bitrate=320", "Bitrate=224", "SampleRate=44100"};
    }

    // Loads a settings file, then checks what the first close writes: each of
    // the fourteen keys once in the section, and the expected lines.
    void loadAndSave() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, saved);
        TestWindow window(settings);
        CheckValues(window, expected);
        QVERIFY(window.form->close());
        const QByteArray text = window.SavedText();
        // Reading line by line means each expected line must match a whole line exactly, not just
        // part of one.
        const QByteArrayList lines = Lines(text);
        for (const QString& line : saved) {
            QVERIFY2(lines.contains(line.toUtf8()), qPrintable(line + QStringLiteral(" not in:\n") + text));
        }
        // The section's keys, without regard to case.
        QStringList sectionKeys;
        bool inSection = false;
        for (const QByteArray& line : lines) {
            // A line starting with '[' opens a section. The section counts only while its header
            // equals "[sondrel]" after trimming and lowering.
            if (line.startsWith('[')) {
                inSection = line.trimmed().toLower() == "[sondrel]";
            } else if (inSection && line.contains('=')) {
                // A key is the text before the first '=', compared in lower case, so "BITRATE=1"
                // and "Bitrate=2" count as the same key.
                sectionKeys << QString::fromUtf8(line.left(line.indexOf('='))).toLower();
            }
        }
        // Each of kKeys must occur exactly once in the section. Both a key that is missing and a
        // key written twice fail.
        for (const QString& key : kKeys) {
            QVERIFY2(sectionKeys.count(key.toLower()) == 1, qPrintable(key + QStringLiteral(" in:\n") + text));
        }
    }

    // Comments, blank lines, other sections and unknown keys are kept in place. Bitrate, already
    // present, is updated where it stands. The missing keys are appended in kKeys order at the end
    // of [sondrel], before "[last]".
    void otherLinesSurvive() {
        TestWindow window(
            QByteArray("; written by hand\n[other]\nA=1\n\n[sondrel]\nUnknown=x\nBitrate=320\n"
                       "[last]\nB=2\n"));
        QVERIFY(window.form->close());
        QCOMPARE(window.SavedText(),
                 QByteArray("; written by hand\n[other]\nA=1\n\n[sondrel]\nUnknown=x\nBitrate=320\n"
                            "NormalisationLeft=90\nNormalisationRight=90\nSampleRate=48000\nInVideoFPS=23.976\n"
                            "OutVideoFPS=25\nCompressdB=0\nModifyVolume=1\nLockLR=1\nDynamicCompression=0\n"
                            "NormaliseSound=1\nAmplifySound=0\nModifySampling=1\nModifyFrame=1\nHighQuality=0\n"
                            "KeepPitch=0\nOpenFolder=\nSaveFolder=\nLoudnessTarget=-23\nTruePeakCeiling=-1\n"
                            "NormaliseLoudness=0\n[last]\nB=2\n"));
    }

    // Whatever was changed is found again at the next start.
    void roundTrip() {
        QByteArray text;
        {
            TestWindow window;
            // CheckVolume=0 comes after the volume entries, so those values are set while still
            // enabled. Everything must survive the save and load, including values whose controls
            // load disabled.
            SetValues(*window.form,
                      {"EditLR=75.5", "CheckLock=0", "EditR=60", "ComboBoxSampling=32000", "ComboBoxFrameInput=29.97",
                       "ComboBoxFrameOutput=30", "TrackBarDRC=13", "ComboBoxBitrate=200", "CheckDC=1", "RadioButton2=1",
                       "CheckSampling=0", "CheckFrame=0", "CheckVolume=0", "CheckQuality=1", "CheckPitch=1"});
            QVERIFY(window.form->close());
            text = window.SavedText();
        }
        TestWindow window(text);
        CheckValues(window, {"EditLR=75.5",
                             "CheckLock=0",
                             "EditR=60",
                             "ComboBoxSampling=32000",
                             "ComboBoxFrameInput=29.97",
                             "ComboBoxFrameOutput=30",
                             "TrackBarDRC=13",
                             "TrackBarDRC.hint=13",
                             "ComboBoxBitrate=200",
                             "CheckDC=1",
                             "RadioButton1=0",
                             "RadioButton2=1",
                             "CheckSampling=0",
                             "CheckFrame=0",
                             "CheckVolume=0",
                             "Label13=L",
                             "EditR.enabled=0",
                             "TrackBarDRC.enabled=0",
                             "ComboBoxSampling.enabled=0",
                             "CheckQuality=1",
                             "CheckPitch=1",
                             "CheckQuality.enabled=0",
                             "CheckPitch.enabled=0",
                             "error="});
    }

    // Three ways to make the write fail: a folder that does not exist, a folder without write
    // permission, and a directory already occupying the file's name.
    void closeWriteFailure_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("folder does not exist") << "missing folder";
        QTest::newRow("read-only folder") << "read-only folder";
        QTest::newRow("a folder in the file's place") << "folder in place";
    }

    // The window stays open after a failed write; a second close ends it
    // without another try.
    void closeWriteFailure() {
        QFETCH(QString, failure);
        // The TestWindow provides only the error collector and the dialogs; the form under test
        // below is built on a failing path.
        TestWindow window;
        QTemporaryDir parent;
        QString path = parent.filePath(QStringLiteral("tresmark.ini"));
        if (failure == QLatin1String("read-only folder")) {
            // Write permission is removed from the folder. The probe file detects a user whom
            // permissions do not stop: in that case permission is restored and the row is skipped,
            // because no failure could occur.
            QVERIFY(QFile::setPermissions(parent.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            const QString probe = parent.filePath(QStringLiteral("probe"));
            if (WriteFile(probe, "x")) {
                QFile::remove(probe);
                QFile::setPermissions(parent.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("this user may write into a read-only folder");
            }
        } else if (failure == QLatin1String("folder in place")) {
            // A directory named like the settings file makes opening it as a file fail.
            QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("tresmark.ini")));
        } else {
            // The file lies in a subfolder that is never created.
            path = parent.filePath(QStringLiteral("missing/tresmark.ini"));
        }
        // Its own form is built on the failing path, borrowing the window's dialogs; its error
        // boxes still go to the window's collector.
        TForm1 form(path);
        form.SetFileDialogs(&window.dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The first close is refused, and the window stays visible with exactly one error text
        // naming the path.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(window.errors.texts, QStringList{QStringLiteral("Unable to write to ") + path + QLatin1Char('.')});
        // The second close succeeds without another write attempt: the error count stays at 1, and
        // no file appears at the path.
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QCOMPARE(window.errors.texts.size(), 1);
        QVERIFY(!QFileInfo(path).isFile());
        // Write permission is restored so that QTemporaryDir can delete the folder when it goes
        // out of scope.
        QFile::setPermissions(parent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // An installed copy: the program's folder takes no writes (no write
    // bits, which stop the superuser too). The window starts from the copy
    // beside the program, keeps its settings in the user's folder, and finds
    // them there at the next start.
    void settingsOfAReadOnlyProgramFolder() {
        // Two folders: one plays the program folder, holding the installed copy; the other is the
        // base of the user's configuration folders.
        QTemporaryDir program;
        QTemporaryDir config;
        const QString beside = program.filePath(QStringLiteral("tresmark.ini"));
        const QByteArray installed = "[sondrel]\nBitrate=320\n[site]\nNote=kept\n";
        QVERIFY(WriteFile(beside, installed));
        // No write bit for anyone, so the folder rejects writes whoever runs the test.
        QVERIFY(QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                          QFileDevice::ReadOther | QFileDevice::ExeOther));
        // The program folder is passed with a trailing "/". The choice is made before any form
        // exists, and the form is built from the result.
        const SettingsPlace place =
            ChooseSettingsPlace(program.path().toStdString() + "/", config.path().toStdString());
        // No TestWindow exists here, so a collector is installed for this test's error boxes.
        ErrorBoxTexts errors;
        {
            TForm1 form(place);
            QCOMPARE(form.ComboBoxBitrate->currentText(), QStringLiteral("320"));
            form.EditLR->setText(QStringLiteral("77"));
            QVERIFY(form.close());
        }
        // The user's copy lies in a "sondrel" subfolder of the config folder. It holds the loaded
        // Bitrate, the edited value, and the installed file's [site] section.
        const QString own = config.filePath(QStringLiteral("sondrel/tresmark.ini"));
        const QByteArrayList lines = Lines(ReadFile(own));
        QVERIFY(lines.contains("Bitrate=320"));
        QVERIFY(lines.contains("NormalisationLeft=77"));
        QVERIFY(lines.contains("Note=kept"));
        // The installed copy beside the program is left byte for byte as it was.
        QCOMPARE(ReadFile(beside), installed);
        {
            // A second start with the same choice reads the user's copy, so the edited 77 is
            // found.
            TForm1 form(ChooseSettingsPlace(program.path().toStdString() + "/", config.path().toStdString()));
            QCOMPARE(form.EditLR->text(), QStringLiteral("77"));
        }
        QCOMPARE(errors.texts, QStringList());
        // Write permission is restored so the temporary folder can be removed.
        QFile::setPermissions(program.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // One row for a combo box that is written to its own key, and one for the output frame rate.
    void lineBreakInText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("bitrate box") << "ComboBoxBitrate"
                                     << "Bitrate";
        QTest::newRow("output frame rate box") << "ComboBoxFrameOutput"
                                               << "OutVideoFPS";
    }

    // A text with line breaks is written without them: it adds no key.
    void lineBreakInText() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        TestWindow window;
        SetValues(*window.form, {name + QStringLiteral("=320\r\nExtra=1\n[other]")});
        QVERIFY(TextOf(Control(*window.form, name)).contains(QLatin1Char('\n')));
        QVERIFY(window.form->close());
        const QByteArrayList lines = Lines(window.SavedText());
        // The header plus one line per key of kKeys: any extra line would mean the line break
        // split the value.
        QCOMPARE(lines.size(), 1 + kKeys.size());
        QVERIFY(!lines.contains("Extra=1"));
        QVERIFY(!lines.contains("[other]"));
        QByteArray valueLine;
        // If several lines start with the key, the last one found is kept.
        for (const QByteArray& line : lines) {
            if (line.startsWith(key.toUtf8() + '=')) valueLine = line;
        }
        QVERIFY2(valueLine.startsWith(key.toUtf8() + "=320"), valueLine.constData());
        QVERIFY(!valueLine.contains('\r'));
    }

    // Settings passes the texts through exactly as typed, including spaces, a "$" prefix and a
    // decimal comma. Flags and the trackbar's number are reported even while their controls are
    // disabled, as the "every control changed" row shows with compress=1 under modifyVolume=0.
    void conversionSettings_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("design values") << QStringList{}
                                       << "modifyVolume=1 normalise=1 lockLR=1 percentLR=[90] percentR=[90] compress=0 "
                                          "compressDb=0 modifySampling=1 outputRate=[48000] modifyFrame=1 "
                                          "inputFps=[23.976] outputFps=[25] highQuality=0 keepPitch=0";
        QTest::newRow("every control changed, texts as typed")
            << QStringList{"CheckDC=1",
                           "TrackBarDRC=13",
                           "CheckVolume=0",
                           "RadioButton2=1",
                           "CheckLock=0",
                           "EditLR= 80.5 ",
                           "EditR=abc",
                           "CheckSampling=0",
                           "ComboBoxSampling=$BB80",
                           "CheckFrame=0",
                           "ComboBoxFrameInput=23,976",
                           "ComboBoxFrameOutput=29.97",
                           "CheckQuality=1",
                           "CheckPitch=1"}
            << "modifyVolume=0 normalise=0 lockLR=0 percentLR=[ 80.5 ] percentR=[abc] compress=1 compressDb=13 "
               "modifySampling=0 outputRate=[$BB80] modifyFrame=0 inputFps=[23,976] outputFps=[29.97] highQuality=1 "
               "keepPitch=1";
        // Clearing RadioButton1 leaves neither choice selected, and normalise becomes 0.
        QTest::newRow("neither radio button selected")
            << QStringList{"RadioButton1=0"}
            << "modifyVolume=1 normalise=0 lockLR=1 percentLR=[90] percentR=[90] compress=0 compressDb=0 "
               "modifySampling=1 outputRate=[48000] modifyFrame=1 inputFps=[23.976] outputFps=[25] highQuality=0 "
               "keepPitch=0";
        // An empty rate gives an empty text, "[]", not a missing one, and a compression of 20
        // passes unchanged.
        QTest::newRow("compression at 20, empty rate")
            << QStringList{"CheckDC=1", "TrackBarDRC=20", "ComboBoxSampling="}
            << "modifyVolume=1 normalise=1 lockLR=1 percentLR=[90] percentR=[90] compress=1 compressDb=20 "
               "modifySampling=1 outputRate=[] modifyFrame=1 inputFps=[23.976] outputFps=[25] highQuality=0 "
               "keepPitch=0";
    }

    void conversionSettings() {
        QFETCH(QStringList, changes);
        QFETCH(QString, expected);
        TestWindow window;
        // Changes are made through SetValues, so only toggled signals fire, and Settings reads the
        // controls' current state.
        SetValues(*window.form, changes);
        QCOMPARE(Describe(window.form->Settings()), expected);
    }

    // "Loudness" turns the L/R and R boxes into the target and the ceiling;
    // the percentages wait aside, and each pair is saved under its own keys.
    void loudnessChoiceSwapsTheBoxes() {
        // The file sets a percentage of 80 and a target of -16 but no ceiling, so the ceiling box
        // will show its default of -1.
        TestWindow window(QByteArray("[sondrel]\nNormalisationLeft=80\nLockLR=1\nLoudnessTarget=-16\n"));
        TForm1& form = *window.form;
        CheckValues(window, {"RadioButton3=0", "EditLR=80", "EditR.enabled=0", "CheckLock.enabled=1"});
        // Choosing Loudness puts the target and the ceiling into the two boxes, relabels them,
        // enables EditR and disables the lock.
        form.RadioButton3->click();
        CheckValues(window, {"RadioButton1=0", "EditLR=-16", "EditR=-1", "Label13=Level", "Label11=LUFS",
                             "Label14=Peak", "Label12=dBTP", "EditR.enabled=1", "CheckLock.enabled=0"});
        QCOMPARE(form.EditLR->accessibleName(), QStringLiteral("Loudness target in LUFS"));
        QCOMPARE(form.EditR->accessibleName(), QStringLiteral("True-peak ceiling in dBTP"));
        form.EditR->setText(QStringLiteral("-2"));
        // With loudness chosen, the choices carry the target and the typed ceiling and report no
        // percentage change, while percentLR still holds the 80 that waits aside.
        const SettingsTexts settings = form.Settings();
        QCOMPARE(settings.choices.loudnessTarget, std::optional<double>(-16.0));
        QCOMPARE(settings.choices.truePeakCeiling, -2.0);
        QVERIFY(!settings.choices.modifyVolume);
        QCOMPARE(settings.percentLR, std::string("80"));

        // Back to Amplify, the stored percentages return (80, and the default 90 for R), and no
        // loudness target is reported.
        form.RadioButton2->click();
        CheckValues(window, {"EditLR=80", "EditR=90", "Label13=L/R", "Label11=%", "Label14=R", "Label12=%",
                             "EditR.enabled=0", "CheckLock.enabled=1"});
        QVERIFY(!form.Settings().choices.loudnessTarget);
        // Loudness is chosen again before closing, so the file marks it with NormaliseLoudness=1
        // and both old radio keys at 0, while each pair keeps its own keys.
        form.RadioButton3->click();
        QVERIFY(form.close());
        const QByteArrayList lines = Lines(window.SavedText());
        for (const char* line : {"NormalisationLeft=80", "NormalisationRight=90", "LoudnessTarget=-16",
                                 "TruePeakCeiling=-2", "NormaliseLoudness=1", "NormaliseSound=0", "AmplifySound=0"}) {
            QVERIFY2(lines.contains(line), line);
        }
        // The next start shows the loudness boxes again.
        TestWindow again(window.SavedText());
        CheckValues(again, {"RadioButton3=1", "EditLR=-16", "EditR=-2", "Label11=LUFS"});
    }

    // Out of range, or no number, is refused with the converter's message,
    // never brought into range by the box.
    void loudnessOutOfRangeIsRefused_data() {
        // The ranges are inclusive: a target from -60 to -10 LUFS and a ceiling from -9 to 0 dBTP.
        // An empty message means the row must be accepted.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ceiling");
        QTest::addColumn<QString>("message");
        QTest::newRow("target too low") << "-61"
                                        << "-1"
                                        << "The loudness target takes LUFS from -60 to -10, not '-61'";
        QTest::newRow("target too high") << "-9.5"
                                         << "-1"
                                         << "The loudness target takes LUFS from -60 to -10, not '-9.5'";
        QTest::newRow("target no number") << "loud"
                                          << "-1"
                                          << "The loudness target takes LUFS from -60 to -10, not 'loud'";
        QTest::newRow("ceiling above 0") << "-23"
                                         << "0.5"
                                         << "The true-peak ceiling takes dBTP from -9 to 0, not '0.5'";
        QTest::newRow("ceiling too low") << "-23"
                                         << "-10"
                                         << "The true-peak ceiling takes dBTP from -9 to 0, not '-10'";
        QTest::newRow("both at their ends") << "-60"
                                            << "-9"
                                            << "";
        QTest::newRow("both at the other ends") << "-10"
                                                << "0"
                                                << "";
    }

    void loudnessOutOfRangeIsRefused() {
        QFETCH(QString, target);
        QFETCH(QString, ceiling);
        QFETCH(QString, message);
        TestWindow window;
        // Loudness is chosen first, so the two boxes hold the target and the ceiling when Settings
        // reads them.
        window.form->RadioButton3->click();
        window.form->EditLR->setText(target);
        window.form->EditR->setText(ceiling);
        try {
            const SettingsTexts settings = window.form->Settings();
            // Reached only when Settings returned, which is allowed only for rows without a
            // message; the accepted target must then be the typed number.
            QVERIFY2(message.isEmpty(), "no refusal");
            QCOMPARE(settings.choices.loudnessTarget, std::optional<double>(target.toDouble()));
        } catch (const SondrelError& error) {
            // A refusal must carry exactly the row's message and be of the usage kind.
            QCOMPARE(QString::fromStdString(error.what()), message);
            QVERIFY(error.Kind() == ErrorKind::Usage);
        }
        // The boxes keep what was typed.
        QCOMPARE(window.form->EditLR->text(), target);
        QCOMPARE(window.form->EditR->text(), ceiling);
    }

    // What the engine writes back stays in the boxes for the next conversion
    // and is saved at close.
    void hostWritesBack() {
        TestWindow window;
        // Progress is reported through the ConversionHost interface, which the form implements.
        ConversionHost& host = *window.form;
        window.form->AdjustOutputRate("44100");
        window.form->AdjustOutputFps("24.975");
        host.ReportProgress(42);
        QCOMPARE(window.form->ComboBoxSampling->currentText(), QStringLiteral("44100"));
        QCOMPARE(window.form->ComboBoxFrameOutput->currentText(), QStringLiteral("24.975"));
        // Writing back 24.975 must leave the list at its four items.
        QCOMPARE(window.form->ComboBoxFrameOutput->count(), 4);
        QCOMPARE(window.form->ProgressBar1->value(), 42);
        const SettingsTexts settings = window.form->Settings();
        QCOMPARE(settings.outputRate, std::string("44100"));
        QCOMPARE(settings.outputFps, std::optional<std::string>("24.975"));
        QVERIFY(window.form->close());
        const QByteArrayList lines = Lines(window.SavedText());
        QVERIFY(lines.contains("SampleRate=44100"));
        QVERIFY(lines.contains("OutVideoFPS=24.975"));
    }

    // The two counters come from CancellingDialogs: one question means the command ran once, and
    // it is cancelled immediately.
    void enterRunsOpen_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("openEnabled");
        QTest::addColumn<int>("openCalls");
        QTest::addColumn<int>("saveCalls");
        QTest::newRow("Return in EditLR") << "EditLR" << int(Qt::Key_Return) << true << 1 << 0;
        QTest::newRow("keypad Enter in EditLR") << "EditLR" << int(Qt::Key_Enter) << true << 1 << 0;
        QTest::newRow("Return in an editable combo box")
            << "ComboBoxFrameInput" << int(Qt::Key_Return) << true << 1 << 0;
        QTest::newRow("Return on a check box") << "CheckVolume" << int(Qt::Key_Return) << true << 1 << 0;
        // With ButtonSave focused, Return clicks Save instead of the default button.
        QTest::newRow("Return on the focused ButtonSave") << "ButtonSave" << int(Qt::Key_Return) << true << 0 << 1;
        QTest::newRow("Return in EditLR, Open disabled") << "EditLR" << int(Qt::Key_Return) << false << 0 << 0;
        QTest::newRow("Return in a combo box, Open disabled")
            << "ComboBoxBitrate" << int(Qt::Key_Return) << false << 0 << 0;
    }

    // ButtonOpen is the default button: Enter runs the Open command unless
    // another push button has the focus.
    void enterRunsOpen() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, openEnabled);
        QFETCH(int, openCalls);
        QFETCH(int, saveCalls);
        TestWindow window;
        window.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
        // Activating the window and focusing the target make the key event travel the same path as
        // typed keys.
        window.form->activateWindow();
        QWidget* target = Control(*window.form, focus);
        // For a combo box, the key goes to its inner line edit, where typed keys actually arrive.
        if (auto* combo = qobject_cast<QComboBox*>(target)) target = combo->lineEdit();
        target->setFocus();
        window.form->ButtonOpen->setEnabled(openEnabled);
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(window.dialogs.openCalls, openCalls);
        QCOMPARE(window.dialogs.saveCalls, saveCalls);
        // CheckVolume stays ticked, so Return on a check box runs Open without toggling the box.
        QCOMPARE(window.form->CheckVolume->isChecked(), true);
    }

    void shortcutsClickTheButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("openCalls");
        QTest::addColumn<int>("saveCalls");
        // With both buttons disabled, neither shortcut may ask anything.
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << true << 1 << 0;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << true << 0 << 1;
        QTest::newRow("Ctrl+O, Open disabled") << int(Qt::Key_O) << false << 0 << 0;
        QTest::newRow("Ctrl+S, Save disabled") << int(Qt::Key_S) << false << 0 << 0;
    }

    // Ctrl+O and Ctrl+S click Open and Save, wherever the focus is, and do
    // nothing while the button is disabled.
    void shortcutsClickTheButtons() {
        QFETCH(int, key);
        QFETCH(bool, enabled);
        QFETCH(int, openCalls);
        QFETCH(int, saveCalls);
        TestWindow window;
        window.form->show();
        // Waiting for the window to be active, not just exposed, so that shortcuts bound to the
        // window are delivered.
        QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
        // The focus sits in an editable text, so a shortcut must not reach it as a typed letter.
        window.form->ComboBoxBitrate->lineEdit()->setFocus();
        window.form->ButtonOpen->setEnabled(enabled);
        window.form->ButtonSave->setEnabled(enabled);
        QTest::keyClick(window.form->ComboBoxBitrate->lineEdit(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(window.dialogs.openCalls, openCalls);
        QCOMPARE(window.dialogs.saveCalls, saveCalls);
        // The bitrate text stays "224", which shows the key was taken as a shortcut and not typed
        // into the focused box.
        QCOMPARE(window.form->ComboBoxBitrate->currentText(), QStringLiteral("224"));
    }

    // What a screen reader says for each control that sets a value.
    void accessibleNames() {
        TestWindow window;
        const auto name = [&](const char* control) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Control(*window.form, control));
            return accessible != nullptr ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
        };
        QCOMPARE(name("EditLR"), QStringLiteral("Volume of both channels in %"));
        QCOMPARE(name("EditR"), QStringLiteral("Volume of the right channel in %"));
        QCOMPARE(name("TrackBarDRC"), QStringLiteral("Dynamic range compression in dB"));
        QCOMPARE(name("ComboBoxSampling"), QStringLiteral("Output sampling rate in Hz"));
        QCOMPARE(name("ComboBoxFrameInput"), QStringLiteral("Input video frame rate in fps"));
        QCOMPARE(name("ComboBoxFrameOutput"), QStringLiteral("Output video frame rate in fps"));
        QCOMPARE(name("ComboBoxBitrate"), QStringLiteral("MP2/MP3/AC3 bitrate in kbps"));
        // The box says what it sets, and its text is its value.
        QCOMPARE(QAccessible::queryAccessibleInterface(window.form->ComboBoxSampling)->text(QAccessible::Value),
                 QStringLiteral("48000"));
        QCOMPARE(QAccessible::queryAccessibleInterface(window.form->ComboBoxSampling)->role(), QAccessible::ComboBox);
        QCOMPARE(name("CheckQuality"), QStringLiteral("High quality resampling"));
        QCOMPARE(name("CheckPitch"), QStringLiteral("Keep pitch"));
        // The name of EditLR follows the lock: once it is unticked, EditLR sets only the left
        // channel.
        window.form->CheckLock->click();
        QCOMPARE(name("EditLR"), QStringLiteral("Volume of the left channel in %"));
        // The new controls say what they are; the loudness line reads its
        // figures.
        QCOMPARE(name("RadioButton3"), QStringLiteral("Loudness"));
        QCOMPARE(name("ButtonShowFolder"), QStringLiteral("Show in folder"));
        // The name of LabelLoudness is its current text, so it changes when the text changes.
        window.form->LabelLoudness->setText(QStringLiteral("x LUFS"));
        QCOMPARE(name("LabelLoudness"), QStringLiteral("x LUFS"));
        // With Loudness chosen, both boxes are renamed after the target and the ceiling they now
        // hold.
        window.form->RadioButton3->click();
        QCOMPARE(name("EditLR"), QStringLiteral("Loudness target in LUFS"));
        QCOMPARE(name("EditR"), QStringLiteral("True-peak ceiling in dBTP"));
    }
};

// QTEST_MAIN creates the application object that widgets require and runs WindowTest's slots with
// the command-line arguments.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
