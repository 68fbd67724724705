#include "csv/csv_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace csv {

namespace {

constexpr long long kStepRows = 4096;
constexpr size_t kFlushBytes = 1 << 20;

void flush(std::string& buffer, std::FILE* out, const std::string& where) {
    if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
        throw engine::Error(3026, "The CSV text cannot be written to " + where + ": " + std::strerror(errno) + ".");
    buffer.clear();
}

Outcome write(engine::Database& db, const std::string& statement, std::FILE* out, Progress* progress, long long total,
              const std::string& where) {
    Outcome outcome;
    engine::Recordset rs = db.OpenRecordset(statement);
    engine::Fields fields = rs.GetFields();
    const int n = fields.Count();
    std::string buffer;
    buffer.reserve(kFlushBytes + 4096);
    for (int i = 0; i < n; ++i) {
        if (i) buffer += ',';
        appendField(buffer, fields.Item(i).Name());
    }
    buffer += "\r\n";
    for (; !rs.Eof(); rs.MoveNext()) {
        for (int i = 0; i < n; ++i) {
            if (i) buffer += ',';
            appendValue(buffer, rs.GetValue(i));
        }
        buffer += "\r\n";
        if (buffer.size() >= kFlushBytes) flush(buffer, out, where);
        if (++outcome.rows % kStepRows == 0 && progress && !progress->step(outcome.rows, total)) {
            outcome.cancelled = true;
            rs.Close();
            return outcome;
        }
    }
    rs.Close();
    flush(buffer, out, where);
    if (std::fflush(out) != 0) throw engine::Error(3026, "The CSV text cannot be written to " + where + ": " + std::strerror(errno) + ".");
    if (progress) progress->step(outcome.rows, total);
    return outcome;
}

}  // namespace

Outcome writeCsv(engine::Database& db, const std::string& statement, std::FILE* out, Progress* progress, long long total) {
    return write(db, statement, out, progress, total, "the output");
}

Outcome saveCsv(engine::Database& db, const std::string& statement, const std::string& path, Progress* progress, long long total) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    // A hidden name in the same folder: the rename that puts it in place cannot cross file systems.
    fs::path partial = target.parent_path() / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()));
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) throw engine::Error(3026, "The file '" + path + "' cannot be written: " + std::strerror(errno) + ".");
    auto drop = [&] {
        std::fclose(out);
        out = nullptr;
        std::error_code ignored;
        fs::remove(partial, ignored);
    };
    Outcome outcome;
    try {
        outcome = write(db, statement, out, progress, total, "'" + path + "'");
        if (!outcome.cancelled && ::fsync(::fileno(out)) != 0)
            throw engine::Error(3026, "The file '" + path + "' cannot be written: " + std::strerror(errno) + ".");
    } catch (...) {
        drop();
        throw;
    }
    if (outcome.cancelled) {
        drop();
        return outcome;
    }
    if (std::fclose(out) != 0) {
        out = nullptr;
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw engine::Error(3026, "The file '" + path + "' cannot be written: " + std::strerror(errno) + ".");
    }
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(partial, ec);
        throw engine::Error(3026, "The file '" + path + "' cannot be written: " + why + ".");
    }
    return outcome;
}

}  // namespace csv
