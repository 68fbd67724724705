#pragma once

// Sample field-data files for the check's tests, and the findings of a check in a form a test
// compares at a glance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/file_check.h"
#include "engine/engine.h"
#include "tools/sample.h"

namespace check_test {

/// "heading: object", and " [mend]" when the finding offers one.
inline std::string line(const check::Finding& f) {
    std::string out = check::kindLabel(f.kind) + ": " + f.object;
    if (f.mend != check::Mend::None) out += " [" + check::mendLabel(f.mend) + "]";
    return out;
}

inline std::vector<std::string> lines(const std::vector<check::Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(line(f));
    return out;
}

/// Checks the file at `path` on a database of its own, closed again afterwards.
inline std::vector<check::Finding> checkPath(const std::string& path) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    std::vector<check::Finding> found = check::checkFile(db);
    db.Close();
    return found;
}

/// Replaces every "{name}" in `text` by `value`.
inline std::string fill(std::string text, const std::string& name, const std::string& value) {
    const std::string key = "{" + name + "}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) text.replace(at, key.size(), value);
    return text;
}

}  // namespace check_test
