/*
 * Adds ending punctuation to an error message and hands it to the installed presenter, or, when
 * none is installed, to a modal plain-text critical box with one OK button.
 */
#include "error_box.h"

#include <QMessageBox>
#include <utility>

namespace {

ErrorBoxPresenter& Presenter() {
    static ErrorBoxPresenter presenter;
    return presenter;
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

QString ErrorBoxText(const QString& message) {
    if (message.isEmpty()) return message;
    const QChar last = message.back();
    if (last.unicode() <= u'.') return message;
    return message + u'.';
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    const QString text = ErrorBoxText(message);
    // An empty std::function tests false, so the message box is used until a presenter is set.
    if (Presenter()) {
        Presenter()(parent, text);
    } else {
        ShowMessageBox(parent, text);
    }
}

ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter) {
    return std::exchange(Presenter(), std::move(presenter));
}
