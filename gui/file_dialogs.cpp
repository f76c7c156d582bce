#include "file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QRegularExpression>

namespace {

void StartIn(QFileDialog* dialog, const QString& folder) {
    if (!folder.isEmpty() && QDir(folder).exists()) dialog->setDirectory(folder);
}

std::optional<QString> Run(QFileDialog* dialog) {
    const int result = dialog->exec();
    // Return in the name box accepts the dialog while its completion list
    // is open; that list is a window of its own and would stay over ours,
    // taking the next click.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) completer->popup()->hide();
    }
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace

std::optional<QString> QtFileDialogs::AskOpenFileName(const QString& startFolder) {
    StartIn(openDialog_, startFolder);
    return Run(openDialog_);
}

std::optional<QString> QtFileDialogs::AskSaveFileName(const QString& startFolder, const QString& suggestedName) {
    StartIn(saveDialog_, startFolder);
    saveDialog_->selectFile(suggestedName);
    return Run(saveDialog_);
}

std::optional<int> QtFileDialogs::AskTrack(const QStringList& tracks, int preselected) {
    QInputDialog dialog(openDialog_->parentWidget());
    dialog.setWindowTitle(QStringLiteral("Sondrel"));
    dialog.setLabelText(QStringLiteral("This file holds several audio tracks. Which one?"));
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setComboBoxItems(tracks);
    dialog.setTextValue(tracks.value(preselected));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const int chosen = static_cast<int>(tracks.indexOf(dialog.textValue()));
    return chosen >= 0 ? std::optional<int>(chosen) : std::nullopt;
}

QString NameFilterExtension(const QString& filter) {
    static const QRegularExpression onePattern(QStringLiteral("\\(\\*\\.([^ .*?()]+)\\)\\s*$"));
    const QRegularExpressionMatch match = onePattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}
