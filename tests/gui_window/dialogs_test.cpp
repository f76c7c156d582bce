// The window's own file dialogs, driven as a person would: the folder and
// name they start with, the Save dialog's extension from the chosen filter,
// and nothing of a dialog left on the screen once it has returned.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

#include "window_support.h"

namespace {

// Runs `answer` once `dialog` is up, from inside its own event loop.
void WhenShown(QFileDialog* dialog, std::function<void()> answer) {
    QTimer::singleShot(0, dialog, [dialog, answer] {
        if (!QTest::qWaitForWindowExposed(dialog)) qWarning("the dialog did not show");
        answer();
    });
}

QLineEdit* NameBox(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The window with its real dialogs in place of the test's.
struct RealDialogsWindow : TestWindow {
    RealDialogsWindow() {
        form->SetFileDialogs(nullptr);
        form->show();
    }
};

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void openFilters() {
        TestWindow window;
        QCOMPARE(window.form->OpenDialog1->nameFilters(),
                 (QStringList{"Video and audio files (*.mkv *.mka *.webm *.mp4 *.m4a *.m4v *.mov *.ts *.m2ts *.mts "
                              "*.mpg *.mpeg *.vob *.avi *.ac3 *.eac3 *.dts *.thd *.aac *.mp2 *.opus *.wav *.wave *.bwf "
                              "*.rf64 *.w64 *.aif *.aiff *.aifc *.flac *.caf *.au *.snd *.ogg *.oga *.mp3)",
                              "Audio files (*.wav *.wave *.bwf *.rf64 *.w64 *.aif *.aiff *.aifc *.flac *.caf *.au "
                              "*.snd *.ogg *.oga *.mp3)",
                              "Wav Audio (*.wav)", "All Files (*)"}));
    }

    void filterExtension_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::newRow("Wav Audio") << "Wav Audio (*.wav)"
                                   << "wav";
        QTest::newRow("Ac3 Audio") << "Ac3 Audio (*.ac3)"
                                   << "ac3";
        QTest::newRow("All Files") << "All Files (*)"
                                   << "";
        QTest::newRow("several patterns") << "Audio files (*.wav *.flac)"
                                          << "";
    }

    void filterExtension() {
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QCOMPARE(NameFilterExtension(filter), extension);
    }

    void saveDialog_data() {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<int>("filterSteps");  // Down presses in the file type box
        QTest::addColumn<QString>("typed");    // empty: the suggestion is taken
        QTest::addColumn<QString>("chosen");
        QTest::newRow("suggested name, Wav Audio") << "night" << 0 << ""
                                                   << "night.wav";
        QTest::newRow("typed name, Mp3 Audio") << "night" << 2 << "film"
                                               << "film.mp3";
        QTest::newRow("typed name, Ac3 Audio") << "" << 3 << "film"
                                               << "film.ac3";
        QTest::newRow("typed name, All Files") << "" << 4 << "film"
                                               << "film";
        QTest::newRow("typed extension stays") << "" << 2 << "film.ac3"
                                               << "film.ac3";
        QTest::newRow("name ending in a point") << "" << 1 << "film."
                                                << "film.";
    }

    // The dialog starts in the folder it is given with the suggested name;
    // a name without an extension takes that of the chosen filter.
    void saveDialog() {
        QFETCH(QString, suggested);
        QFETCH(int, filterSteps);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        RealDialogsWindow window;
        QTemporaryDir folder;
        QFileDialog* dialog = window.form->SaveDialog1;
        QString startedIn;
        QString nameShown;
        WhenShown(dialog, [&] {
            startedIn = dialog->directory().absolutePath();
            nameShown = NameBox(dialog)->text();
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int step = 0; step < filterSteps; ++step) QTest::keyClick(types, Qt::Key_Down);
            if (!typed.isEmpty()) {
                NameBox(dialog)->clear();
                QTest::keyClicks(NameBox(dialog), typed);
            }
            QTest::keyClick(NameBox(dialog), Qt::Key_Return);
        });

        const std::optional<QString> answer = window.form->Dialogs().AskSaveFileName(folder.path(), suggested);

        QCOMPARE(startedIn, folder.path());
        QCOMPARE(nameShown, suggested);
        QCOMPARE(answer, std::optional<QString>(folder.filePath(chosen)));
    }

    // Return in the name box while its completion list is open closes the
    // dialog; the list goes with it instead of staying over the window.
    void openDialogLeavesNothingBehind() {
        RealDialogsWindow window;
        QTemporaryDir folder;
        WriteFile(folder.filePath(QStringLiteral("take1.wav")), "x");
        WriteFile(folder.filePath(QStringLiteral("take2.wav")), "x");
        QFileDialog* dialog = window.form->OpenDialog1;
        QAbstractItemView* completionList = nullptr;
        bool listShown = false;
        WhenShown(dialog, [&] {
            QTest::keyClicks(NameBox(dialog), folder.path() + QStringLiteral("/take"));
            completionList = NameBox(dialog)->completer()->popup();
            listShown = QTest::qWaitFor([&] { return completionList->isVisible(); }, 5000);
            QTest::keyClicks(NameBox(dialog), QStringLiteral("1.wav"));
            QTest::keyClick(NameBox(dialog), Qt::Key_Return);
        });

        const std::optional<QString> answer = window.form->Dialogs().AskOpenFileName(folder.path());

        QVERIFY(listShown);
        QCOMPARE(answer, std::optional<QString>(folder.filePath(QStringLiteral("take1.wav"))));
        QVERIFY(!completionList->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
