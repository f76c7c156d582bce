// File dialogs that answer with names given beforehand, for the tools that
// drive the window without anyone at it.
#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "file_dialogs.h"

class AnsweringDialogs : public FileDialogs {
public:
    AnsweringDialogs(QString input, QString output) : input_(std::move(input)), output_(std::move(output)) {}
    std::optional<QString> AskOpenFileName(const QString&) override { return input_; }
    std::optional<QString> AskSaveFileName(const QString&, const QString&) override { return output_; }
    // The queue goes into the folder `output` names, as WAV files.
    std::optional<QueueOutput> AskQueueOutput(const QString&) override {
        return QueueOutput{output_, QStringLiteral("wav")};
    }

private:
    QString input_;
    QString output_;
};
