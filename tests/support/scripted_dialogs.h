#pragma once

// A scripted operator for GUI tests: hand a ScriptedDialogs to a window in place of ui::QtDialogs.
//
//   support::ScriptedDialogs dialogs;
//   mainwindow::Frm_Maintenance window(dialogs);
//   dialogs.answerMessage(ui::Answer::Cancel);          // the next message box is answered Cancel
//   dialogs.chooseFile(dir.path("new.mdb"));            // the next file dialog returns this path
//   dialogs.cancelFile();                               // ...or is cancelled
//   dialogs.answerParameter("1/1/2024");                // the next parameter's dialog gets this typed
//   dialogs.cancelParameter();                          // ...or is cancelled
//   ...drive the window...
//   ASSERT_EQ(dialogs.boxes().size(), 1u);
//   EXPECT_EQ(dialogs.boxes()[0].text, "Delete SITES ?");
//   EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
//
// Every box is recorded (text, buttons, icon, the title it shows), answered or not. A box for which
// no answer was queued fails the test (ADD_FAILURE) and is answered as closed without a choice (OK
// when OK is its only button). expectMessages(n) queues n OK answers for boxes whose text the test
// checks afterwards. A file dialog with nothing queued fails the test and counts as cancelled. An
// answer still queued when the ScriptedDialogs is destroyed fails the test too: a box the test
// expected never came.

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace support {

/// One message box as the operator would have seen it.
struct Box {
    QString text;
    ui::Buttons buttons;
    ui::Icon icon;
    QString title;  ///< the title shown: the program's title when the caller gave none
};

class ScriptedDialogs : public ui::Dialogs {
public:
    ~ScriptedDialogs() override {
        if (!answers_.empty()) ADD_FAILURE() << answers_.size() << " message box answer(s) left unused";
        if (!files_.empty()) ADD_FAILURE() << files_.size() << " file dialog answer(s) left unused";
        if (!values_.empty()) ADD_FAILURE() << values_.size() << " parameter value(s) left unused";
    }

    /// Queues the answer to the next message box.
    void answerMessage(ui::Answer answer) { answers_.push_back(answer); }
    /// Queues OK for the next `count` message boxes.
    void expectMessages(int count = 1) {
        for (int i = 0; i < count; ++i) answers_.push_back(ui::Answer::Ok);
    }
    /// Queues a path that the next file dialog returns as chosen.
    void chooseFile(const QString& path) { files_.push_back(FileAnswer{path, false, {}}); }
    void chooseFile(const std::string& path) { chooseFile(QString::fromStdString(path)); }
    /// Queues a cancelled file dialog.
    void cancelFile() { files_.push_back(FileAnswer{std::nullopt, false, {}}); }
    /// Queues a file dialog that fails with an error of the given text.
    void failFile(const std::string& error) { files_.push_back(FileAnswer{std::nullopt, true, error}); }

    /// Queues the text typed into the next parameter's dialog, confirmed with OK.
    void answerParameter(const QString& text) { values_.push_back(text); }
    /// Queues a parameter's dialog closed with Cancel.
    void cancelParameter() { values_.push_back(std::nullopt); }
    /// The parameters asked for so far, in order.
    const std::vector<QString>& parametersAsked() const { return asked_; }

    /// Every message box shown so far, in order.
    const std::vector<Box>& boxes() const { return boxes_; }
    /// Every file dialog shown so far, in order.
    const std::vector<ui::FileRequest>& fileRequests() const { return requests_; }
    /// Forgets the boxes recorded so far (the queues stay).
    void clear() {
        boxes_.clear();
        requests_.clear();
        asked_.clear();
    }

    ui::Answer message(const QString& text, ui::Buttons buttons, ui::Icon icon, const QString& title) override {
        boxes_.push_back(Box{text, buttons, icon, ui::effectiveTitle(title)});
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected message box: " << text.toStdString();
            return buttons == ui::Buttons::Ok ? ui::Answer::Ok : ui::Answer::Closed;
        }
        const ui::Answer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    std::optional<QString> file(const ui::FileRequest& request) override {
        requests_.push_back(request);
        if (files_.empty()) {
            ADD_FAILURE() << "unexpected file dialog starting at " << request.initialPath.toStdString();
            return std::nullopt;
        }
        const FileAnswer answer = files_.front();
        files_.pop_front();
        if (answer.fails) throw std::runtime_error(answer.error);
        return answer.path;
    }

    std::optional<QString> parameterValue(const QString& name) override {
        asked_.push_back(name);
        if (values_.empty()) {
            ADD_FAILURE() << "unexpected dialog for the parameter " << name.toStdString();
            return std::nullopt;
        }
        const std::optional<QString> value = values_.front();
        values_.pop_front();
        return value;
    }

private:
    struct FileAnswer {
        std::optional<QString> path;
        bool fails;
        std::string error;
    };
    std::deque<ui::Answer> answers_;
    std::deque<FileAnswer> files_;
    std::vector<Box> boxes_;
    std::vector<ui::FileRequest> requests_;
    std::deque<std::optional<QString>> values_;
    std::vector<QString> asked_;
};

}  // namespace support
