// The error box: its full-stop rule, the presenter a test can install, and
// the real message box once.
#include "error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    // The rows pin the rule's boundary at the full stop's own character: a message whose last
    // character comes after '.' in code order, such as '/', ':', a digit or 'ä', gets a full stop
    // added. One ending in '.' or anything before it, such as a blank, '!', a quote, ')', ',', '-'
    // or a line break, is left alone, and so is an empty message.
    void fullStopRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "File not found"
                               << "File not found.";
        QTest::newRow("full stop") << "ends."
                                   << "ends.";
        QTest::newRow("exclamation") << "Error!"
                                     << "Error!";
        QTest::newRow("parenthesis") << "x)"
                                     << "x)";
        QTest::newRow("quote") << "'1x' is not a valid integer value"
                               << "'1x' is not a valid integer value.";
        QTest::newRow("quote last") << "name 'a'"
                                    << "name 'a'";
        QTest::newRow("blank") << "trailing "
                               << "trailing ";
        QTest::newRow("minus below") << "-"
                                     << "-";
        QTest::newRow("comma below") << "a,"
                                     << "a,";
        // '/' is the character just after '.', so this row and the comma and minus rows bracket
        // the boundary from both sides.
        QTest::newRow("slash above") << "a/"
                                     << "a/.";
        QTest::newRow("digit") << "I/O error 32"
                               << "I/O error 32.";
        QTest::newRow("colon") << "Unable to write to:"
                               << "Unable to write to:.";
        QTest::newRow("line break below") << "two\nlines\n"
                                          << "two\nlines\n";
        QTest::newRow("non-ASCII") << QStringLiteral("Fehler \u00e4") << QStringLiteral("Fehler \u00e4.");
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStopRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // The text reaches the presenter only after the full-stop rule, and the parent is handed over
    // as given, null included.
    void showGoesToTheInstalledPresenter() {
        QWidget parent;
        QList<QPair<QWidget*, QString>> shown;
        // SetErrorBoxPresenter returns the presenter it replaces, so the test can put the earlier
        // one back afterwards.
        const ErrorBoxPresenter before = SetErrorBoxPresenter([&](QWidget* to, const QString& text) {
            shown.append({to, text});
        });
        ShowErrorBox(&parent, QStringLiteral("File access denied"));
        ShowErrorBox(nullptr, QStringLiteral("Error!"));
        // Swapping back must return the lambda installed above, which shows that the two
        // ShowErrorBox calls did not remove it.
        const ErrorBoxPresenter mine = SetErrorBoxPresenter(before);
        QVERIFY(static_cast<bool>(mine));

        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].first, &parent);
        QCOMPARE(shown[0].second, QStringLiteral("File access denied."));
        QCOMPARE(shown[1].first, nullptr);
        QCOMPARE(shown[1].second, QStringLiteral("Error!"));
    }

    void realMessageBox() {
        // No presenter: the program's own modal box, closed here by a timer.
        const ErrorBoxPresenter before = SetErrorBoxPresenter({});
        QWidget parent;
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        bool seen = false;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> buttons;
        QMessageBox::StandardButton okButton = QMessageBox::NoButton;
        Qt::TextFormat format = Qt::AutoText;
        QWidget* boxParent = nullptr;
        // ShowErrorBox blocks in the box's own event loop, so this check runs from timers: it
        // retries every 10 ms until the box is the active modal widget, records what it shows, and
        // clicks Ok so that ShowErrorBox returns.
        std::function<void()> inspect = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, &parent, inspect);
                return;
            }
            seen = true;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            // On an empty button list, value(0) yields null and standardButton answers NoButton,
            // so a box without buttons fails the comparison below rather than crashing.
            okButton = box->standardButton(buttons.value(0));
            format = box->textFormat();
            boxParent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        };
        // The parent as context: no timer outlives this test.
        QTimer::singleShot(0, &parent, inspect);
        // A message that would be markup if the box read it as rich text.
        ShowErrorBox(&parent, QStringLiteral("<b>File not found</b>"));
        // The presenter is restored before the checks, because a failed QCOMPARE returns at once
        // and would leave later tests without it.
        SetErrorBoxPresenter(before);

        QVERIFY(seen);
        QCOMPARE(title, QStringLiteral("Sondrel"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(okButton, QMessageBox::Ok);
        // The markup is shown as plain text, and it still gets a full stop because '>' comes after
        // '.'.
        QCOMPARE(text, QStringLiteral("<b>File not found</b>."));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(boxParent, &parent);
    }
};

QTEST_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
