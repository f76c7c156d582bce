#include "file_dialogs.h"

#include <QFileDialog>

namespace {

std::optional<QString> Run(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace

std::optional<QString> QtFileDialogs::AskOpenFileName() { return Run(openDialog_); }

std::optional<QString> QtFileDialogs::AskSaveFileName() { return Run(saveDialog_); }
