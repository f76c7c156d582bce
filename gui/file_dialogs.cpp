/*
 * Runs the window's two file dialogs modally and builds the queue-output and track dialogs on
 * demand, each answering with an optional value or a list that is empty when the user cancels. The
 * open and save questions first move the shared dialog to the start folder and then go through
 * RunForNames, which hides any completion popup the dialog leaves open. AskQueueOutput takes its
 * type list from the save dialog's name filters through NameFilterExtension, keeping only filters
 * with a single extension. DroppedNames and MediaFilePatterns serve drag-and-drop and folder
 * scanning.
 */
#include "file_dialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

void StartIn(QFileDialog* dialog, const QString& folder) {
    // An empty or missing folder leaves the dialog where it stood last.
    if (!folder.isEmpty() && QDir(folder).exists()) dialog->setDirectory(folder);
}

QStringList RunForNames(QFileDialog* dialog) {
    const int result = dialog->exec();
    // Return in the name box accepts the dialog while its completion list
    // is open; that list is a window of its own and would stay over ours,
    // taking the next click.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) completer->popup()->hide();
    }
    // The popups are hidden even on cancel, so nothing of the dialog outlives this call.
    if (result != QDialog::Accepted) return {};
    return dialog->selectedFiles();
}

std::optional<QString> Run(QFileDialog* dialog) {
    const QStringList files = RunForNames(dialog);
    // A cancel and an accept with no selection both give nothing; otherwise only the first name
    // counts.
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace

QStringList DroppedNames(const QMimeData* data) {
    QStringList names;
    if (data == nullptr || !data->hasUrls()) return names;
    for (const QUrl& url : data->urls()) {
        // Non-local addresses, such as web links, are skipped; folders pass through as names.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) names << url.toLocalFile();
    }
    return names;
}

QStringList MediaFilePatterns() {
    return {QStringLiteral("*.mkv"),  QStringLiteral("*.mka"),  QStringLiteral("*.webm"), QStringLiteral("*.mp4"),
            QStringLiteral("*.m4a"),  QStringLiteral("*.m4v"),  QStringLiteral("*.mov"),  QStringLiteral("*.ts"),
            QStringLiteral("*.m2ts"), QStringLiteral("*.mts"),  QStringLiteral("*.mpg"),  QStringLiteral("*.mpeg"),
            QStringLiteral("*.vob"),  QStringLiteral("*.avi"),  QStringLiteral("*.ac3"),  QStringLiteral("*.eac3"),
            QStringLiteral("*.dts"),  QStringLiteral("*.thd"),  QStringLiteral("*.aac"),  QStringLiteral("*.mp2"),
            QStringLiteral("*.opus"), QStringLiteral("*.wav"),  QStringLiteral("*.wave"), QStringLiteral("*.bwf"),
            QStringLiteral("*.rf64"), QStringLiteral("*.w64"),  QStringLiteral("*.aif"),  QStringLiteral("*.aiff"),
            QStringLiteral("*.aifc"), QStringLiteral("*.flac"), QStringLiteral("*.caf"),  QStringLiteral("*.au"),
            QStringLiteral("*.snd"),  QStringLiteral("*.ogg"),  QStringLiteral("*.oga"),  QStringLiteral("*.mp3")};
}

std::optional<QString> QtFileDialogs::AskOpenFileName(const QString& startFolder) {
    StartIn(openDialog_, startFolder);
    return Run(openDialog_);
}

QStringList QtFileDialogs::AskOpenFileNames(const QString& startFolder) {
    StartIn(openDialog_, startFolder);
    return RunForNames(openDialog_);
}

std::optional<QueueOutput> QtFileDialogs::AskQueueOutput(const QString& startFolder) {
    QDialog dialog(openDialog_->parentWidget());
    dialog.setWindowTitle(QStringLiteral("Convert the queue"));
    auto* folder = new QLineEdit(startFolder, &dialog);
    folder->setObjectName(QStringLiteral("EditFolder"));
    folder->setMinimumWidth(280);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), &dialog);
    browse->setAccessibleDescription(QStringLiteral("Chooses the output folder"));
    auto* types = new QComboBox(&dialog);
    types->setObjectName(QStringLiteral("ComboBoxType"));
    for (const QString& filter : saveDialog_->nameFilters()) {
        // Filters without a single extension, such as "All Files (*)", are left out. Each kept
        // item carries its extension as data, which becomes QueueOutput::extension.
        if (!NameFilterExtension(filter).isEmpty()) types->addItem(filter, NameFilterExtension(filter));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Convert"));

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    auto* folderLabel = new QLabel(QStringLiteral("Output &folder:"), &dialog);
    folderLabel->setBuddy(folder);
    auto* form = new QFormLayout;
    form->addRow(folderLabel, folderRow);
    form->addRow(QStringLiteral("&Type:"), types);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The labels name their boxes for screen readers too.
    folder->setAccessibleName(QStringLiteral("Output folder"));
    types->setAccessibleName(QStringLiteral("Type"));

    // Convert is enabled only while the folder box holds something other than blanks. The rule is
    // applied once now and again on every edit.
    const auto applyOkRule = [&] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!folder->text().trimmed().isEmpty());
    };
    applyOkRule();
    QObject::connect(folder, &QLineEdit::textChanged, &dialog, applyOkRule);
    // The folder chooser starts at whatever is typed. Cancelling it gives an empty string, which
    // leaves the box unchanged.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        const QString chosen =
            QFileDialog::getExistingDirectory(&dialog, QStringLiteral("Output folder"), folder->text());
        if (!chosen.isEmpty()) folder->setText(chosen);
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The folder is trimmed, as the OK rule judged it. The type is the chosen item's extension, or
    // empty if the list has no items.
    return QueueOutput{folder->text().trimmed(), types->currentData().toString()};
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
    // tracks.value gives an empty string for an index outside the list.
    dialog.setTextValue(tracks.value(preselected));
    // Wide enough for the longest line, as far as the screen allows.
    int widest = 0;
    for (const QString& track : tracks) widest = std::max(widest, dialog.fontMetrics().horizontalAdvance(track));
    const QScreen* screen = dialog.screen();
    const int room = screen != nullptr ? screen->availableGeometry().width() - 40 : widest + 80;
    // For example, a widest line of 500 pixels on a screen with 1280 pixels available gives a
    // width of 580. The height stays the dialog's own hint.
    dialog.resize(std::min(widest + 80, room), dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The chosen text is mapped back to its index. With duplicate lines this is the first of them,
    // and a text not in the list gives nothing.
    const int chosen = static_cast<int>(tracks.indexOf(dialog.textValue()));
    return chosen >= 0 ? std::optional<int>(chosen) : std::nullopt;
}

QString NameFilterExtension(const QString& filter) {
    // Matches a single "(*.ext)" at the end of the filter, where ext holds no blank, point,
    // wildcard or parenthesis. "Wave (*.wav *.wave)" does not match, so it gives an empty string.
    static const QRegularExpression onePattern(QStringLiteral("\\(\\*\\.([^ .*?()]+)\\)\\s*$"));
    const QRegularExpressionMatch match = onePattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}
