// The application's error box: headed "Sondrel", with the error icon, the
// message and an OK button.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The application's title: it names the taskbar button and heads every error box.
inline constexpr const char* kApplicationTitle = "Sondrel";

// The message as the box shows it: a full stop is added unless the message
// already ends with one or with a character whose code is below that of the
// full stop (such as "!" or ")"). An empty message stays empty.
QString ErrorBoxText(const QString& message);

// Shows the error box for `message` (ErrorBoxText applied) above `parent`.
void ShowErrorBox(QWidget* parent, const QString& message);

// Who shows the box. The program shows a modal QMessageBox; a test installs
// its own presenter to see the text without a box that waits for a click.
// Returns the presenter that was in place; an empty function restores the
// QMessageBox.
using ErrorBoxPresenter = std::function<void(QWidget* parent, const QString& text)>;
ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter);
