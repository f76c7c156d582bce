// What the window tests share: a window over a settings file of its own, file
// dialogs that answer without a person, and the error box's texts collected
// instead of shown.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "Unit1.h"
#include "error_box.h"
#include "file_dialogs.h"

// Counts the questions and cancels every one.
class CancellingDialogs : public FileDialogs {
public:
    std::optional<QString> AskOpenFileName(const QString&) override {
        ++openCalls;
        return std::nullopt;
    }
    std::optional<QString> AskSaveFileName(const QString&, const QString&) override {
        ++saveCalls;
        return std::nullopt;
    }
    int openCalls = 0;
    int saveCalls = 0;
};

// Collects the texts of the error boxes for as long as it lives.
class ErrorBoxTexts {
public:
    ErrorBoxTexts() {
        previous_ = SetErrorBoxPresenter([this](QWidget*, const QString& text) { texts.append(text); });
    }
    ~ErrorBoxTexts() { SetErrorBoxPresenter(previous_); }
    ErrorBoxTexts(const ErrorBoxTexts&) = delete;
    ErrorBoxTexts& operator=(const ErrorBoxTexts&) = delete;

    QStringList texts;

private:
    ErrorBoxPresenter previous_;
};

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A window whose settings file "tresmark.ini" lies in a fresh folder; it is
// written beforehand when `settingsText` is given.
struct TestWindow {
    explicit TestWindow(const std::optional<QByteArray>& settingsText = std::nullopt) {
        settingsPath = folder.filePath(QStringLiteral("tresmark.ini"));
        if (settingsText) WriteFile(settingsPath, *settingsText);
        form = std::make_unique<TForm1>(settingsPath);
        form->SetFileDialogs(&dialogs);
    }

    QByteArray SavedText() const { return ReadFile(settingsPath); }

    QTemporaryDir folder;
    QString settingsPath;
    ErrorBoxTexts errors;
    CancellingDialogs dialogs;
    std::unique_ptr<TForm1> form;
};
