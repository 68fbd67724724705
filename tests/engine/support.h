#pragma once

// Shared helpers of the engine tests: a fresh temporary folder per test, error expectations, and
// reading a file with the sqlite3 shell.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engine/engine.h"

namespace testsupport {

/// A temporary folder removed when the test ends.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("tw-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// Output of a shell command (stdout only).
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

/// Runs SQL through the sqlite3 shell on a file.
inline std::string shell(const std::string& file, const std::string& sql) {
    const std::string script = file + ".sql";
    {
        std::ofstream o(script);
        o << sql << "\n";
    }
    std::string out = run("sqlite3 -batch '" + file + "' < '" + script + "' 2>&1");
    std::filesystem::remove(script);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// The default workspace of the engine.
inline engine::Workspace& ws() { return engine::DBEngine::instance().Workspaces(0); }

/// A new data file of version 3.0.
inline engine::Database create(const std::string& path) { return ws().CreateDatabase(path, engine::dbLangGeneral); }

struct FieldSpec {
    std::string name;
    int type;
    long size = 0;
};

/// Creates a table through the engine's objects.
inline engine::TableDef makeTable(engine::Database& db, const std::string& name, const std::vector<FieldSpec>& fields) {
    engine::TableDef t = db.CreateTableDef(name);
    for (auto& f : fields) t.GetFields().Append(t.CreateField(f.name, f.type, f.size));
    db.GetTableDefs().Append(t);
    return t;
}

/// Adds an index over the named fields.
inline void makeIndex(engine::TableDef t, const std::string& name, const std::vector<std::string>& fields, bool unique = false, bool primary = false) {
    engine::Index i = t.CreateIndex(name);
    i.SetUnique(unique);
    i.SetPrimary(primary);
    for (auto& f : fields) i.GetFields().Append(i.CreateField(f));
    t.GetIndexes().Append(i);
}

}  // namespace testsupport

/// Expects `stmt` to raise engine::Error with the given Jet number.
#define EXPECT_JET_ERROR(stmt, num)                                                      \
    do {                                                                                 \
        try {                                                                            \
            stmt;                                                                        \
            ADD_FAILURE() << "expected error " << (num) << " from: " #stmt;             \
        } catch (const engine::Error& e_) {                                              \
            EXPECT_EQ(e_.number(), (num)) << e_.description();                           \
        }                                                                                \
    } while (0)
