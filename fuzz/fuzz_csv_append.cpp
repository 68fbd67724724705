// A CSV file's bytes in: its rows are appended to a table of every field type, or the file is
// refused with an engine::Error; either way the table holds all the rows of the file or none, and
// the rows read back as CSV that appends again.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "fuzz_support.h"

namespace {

engine::Database& database() {
    static engine::Database db = [] {
        const std::string path = (fuzzing::folder() / "csv.mdb").string();
        std::filesystem::remove(path);
        engine::Database d = engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral);
        d.Execute("CREATE TABLE T (ID LONG, NOTE TEXT(12), WHEN DATETIME, DEPTH DOUBLE, RATIO SINGLE, COST CURRENCY, "
                  "OK BIT, RAW LONGBINARY, B BYTE, I SHORT, M MEMO)",
                  engine::dbFailOnError);
        return d;
    }();
    return db;
}

long long rows(engine::Database& db) {
    engine::Recordset rs = db.OpenRecordset("SELECT Count(*) FROM T");
    const long long n = rs.GetValue(0).asInt64();
    rs.Close();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    engine::Database& db = database();
    const std::string in = (fuzzing::folder() / "in.csv").string();
    std::ofstream(in, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    const long long before = rows(db);
    long long appended = 0;
    fuzzing::expectOnlyEngineErrors([&] { appended = csv::appendCsv(db, "T", in).rows; });
    if (rows(db) != before + appended) __builtin_trap();  // part of a file was kept
    if (appended == 0) return 0;
    // What went in comes out as CSV that the table takes again, row for row.
    const std::string out = (fuzzing::folder() / "out.csv").string();
    csv::saveCsv(db, "SELECT * FROM T", out);
    db.Execute("DELETE FROM T", engine::dbFailOnError);
    const long long again = csv::appendCsv(db, "T", out).rows;
    if (again != before + appended) __builtin_trap();
    if (rows(db) > 10000) db.Execute("DELETE FROM T", engine::dbFailOnError);
    return 0;
}
