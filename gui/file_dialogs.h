// The two file dialogs of the window, behind one small interface so that a
// test can answer them without a person.
#pragma once

#include <optional>

#include <QString>

class QFileDialog;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The input file's name, or nothing when the user cancelled.
    virtual std::optional<QString> AskOpenFileName() = 0;
    // The output file's name, or nothing when the user cancelled.
    virtual std::optional<QString> AskSaveFileName() = 0;
};

// The real dialogs: the window's OpenDialog1 and SaveDialog1, run modally.
class QtFileDialogs : public FileDialogs {
public:
    QtFileDialogs(QFileDialog* openDialog, QFileDialog* saveDialog)
        : openDialog_(openDialog), saveDialog_(saveDialog) {}
    std::optional<QString> AskOpenFileName() override;
    std::optional<QString> AskSaveFileName() override;

private:
    QFileDialog* openDialog_;
    QFileDialog* saveDialog_;
};
