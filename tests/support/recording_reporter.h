#pragma once

// A database::Reporter for tests of logic that runs without a window (registry, table services,
// site transfer, compaction steps): it records every report and answers delete confirmations from
// a queue.
//
//   support::RecordingReporter reporter;
//   database::Registry registry(reporter);
//   EXPECT_FALSE(registry.OpenDatabase(missing, db));
//   ASSERT_EQ(reporter.errors.size(), 1u);
//   EXPECT_EQ(reporter.errors[0].label, "OpenDataBase: " + missing);
//
// A confirmation with no queued answer fails the test and is answered false (Cancel).

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "database/reporter.h"

namespace support {

class RecordingReporter : public database::Reporter {
public:
    struct Report {
        std::string description;
        std::string label;
        /// The whole text the window would show.
        std::string message() const { return database::errorMessage(description, label); }
    };

    std::vector<Report> errors;
    std::vector<std::string> statuses;
    std::vector<std::string> confirmations;  ///< names asked about
    std::deque<bool> confirmAnswers;

    using database::Reporter::ShowError;
    void ShowError(const std::string& description, const std::string& label) override {
        errors.push_back(Report{description, label});
    }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    bool ConfirmDelete(const std::string& name) override {
        confirmations.push_back(name);
        if (confirmAnswers.empty()) {
            ADD_FAILURE() << "unexpected delete confirmation for " << name;
            return false;
        }
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
};

}  // namespace support
