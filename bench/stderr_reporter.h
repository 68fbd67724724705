#pragma once

// A reporter for benchmarks that run the table services without a window: failures go to stderr
// and are remembered, status texts and delete questions are passed over.

#include <cstdio>
#include <string>

#include "database/reporter.h"

namespace bench {

class StderrReporter : public database::Reporter {
public:
    using database::Reporter::ShowError;
    void ShowError(const std::string& description, const std::string& label) override {
        std::fprintf(stderr, "%s\n", database::errorMessage(description, label).c_str());
        failed = true;
    }
    void ShowStatus(const std::string&) override {}
    bool ConfirmDelete(const std::string&) override { return false; }
    /// Set by the first failure reported.
    bool failed = false;
};

}  // namespace bench
