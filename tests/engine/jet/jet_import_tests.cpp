// Importing a whole Jet file into a new data file: what comes over (tables, fields, rows,
// indexes, queries, links), what the report says, and that a failure or a stop leaves no file.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/jet_import.h"
#include "jet_support.h"

using namespace engine;
using testsupport::TempDir;
using testsupport::ws;
using jetsupport::fixture;
using jetsupport::rowsOf;
using jetsupport::userTables;
namespace fs = std::filesystem;

namespace {

// A table's design as text, one line for each field and index, for comparing two files.
std::vector<std::string> design(TableDef t) {
    std::vector<std::string> out;
    Fields fs = t.GetFields();
    for (int i = 0; i < fs.Count(); ++i) {
        Field f = fs[i];
        out.push_back("field " + f.Name() + " type=" + std::to_string(f.Type()) + " size=" + std::to_string(f.Size()) + " attr=" +
                      std::to_string(f.Attributes()) + " required=" + std::to_string(f.Required()) + " azl=" + std::to_string(f.AllowZeroLength()) +
                      " vt=" + f.ValidationText() + " default=" + f.DefaultValue() + " rule=" + f.ValidationRule());
    }
    Indexes xs = t.GetIndexes();
    for (int i = 0; i < xs.Count(); ++i) {
        Index x = xs[i];
        std::string line = "index " + x.Name() + " primary=" + std::to_string(x.Primary()) + " unique=" + std::to_string(x.Unique()) +
                           " ignorenulls=" + std::to_string(x.IgnoreNulls()) + " required=" + std::to_string(x.Required()) + " on";
        for (int k = 0; k < x.GetFields().Count(); ++k)
            line += " " + x.GetFields()[k].Name() + ((x.GetFields()[k].Attributes() & dbDescending) ? "-" : "+");
        out.push_back(line);
    }
    return out;
}

// A design as the import should bring it: without the defaults and rules the report lists as left.
std::vector<std::string> withoutLeft(std::vector<std::string> lines, const ImportReport& report, const std::string& table) {
    for (auto& i : report.left) {
        const bool def = i.kind == "default value";
        if ((!def && i.kind != "validation rule") || i.name.rfind(table + ".", 0) != 0) continue;
        const std::string field = "field " + i.name.substr(table.size() + 1) + " ";
        for (auto& l : lines) {
            if (l.rfind(field, 0) != 0) continue;
            const std::string key = def ? " default=" : " rule=";
            const size_t from = l.find(key) + key.size();
            const size_t to = def ? l.find(" rule=", from) : l.size();
            l.erase(from, to - from);
        }
    }
    return lines;
}

std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Stops the import at the n-th time it is asked (from 1), and notes what it was told.
struct StopAt : ImportProgress {
    explicit StopAt(int n) : n(n) {}
    bool onProgress(const std::string& table, int position, int tables, long long rows) override {
        ++asked;
        if (!table.empty()) seen.push_back(table + " " + std::to_string(position) + "/" + std::to_string(tables) + " " + std::to_string(rows));
        return asked < n;
    }
    int n, asked = 0;
    std::vector<std::string> seen;
};

// Every user table of each fixture comes over with the same design and the same rows as the
// program reads them from the Jet file, and nothing of Jet's system tables comes with them.
TEST(JetImport, EveryTableComesOverWithItsDesignAndRows) {
    REQUIRE_FIXTURES();
    for (const char* file : {"products-jet3.mdb", "types-jet3.mdb", "queries-jet3.mdb", "dates-jet4.mdb"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string target = dir.file("imported.mdb");
        StopAt never(1 << 30);
        const ImportReport report = importJetFile(fixture(file), target, &never);
        EXPECT_FALSE(report.cancelled);
        Database jet = ws().OpenDatabase(fixture(file));
        Database db = ws().OpenDatabase(target);
        EXPECT_EQ(userTables(db), userTables(jet));
        size_t tablesReported = 0;
        for (auto& i : report.brought) tablesReported += i.kind == "table";
        EXPECT_EQ(tablesReported, userTables(jet).size());
        for (auto& t : userTables(jet)) {
            SCOPED_TRACE(t);
            EXPECT_EQ(design(db.GetTableDefs()[t]), withoutLeft(design(jet.GetTableDefs()[t]), report, t));
            EXPECT_EQ(rowsOf(db, "SELECT * FROM [" + t + "]"), rowsOf(jet, "SELECT * FROM [" + t + "]"));
        }
        TableDefs tds = db.GetTableDefs();
        for (int i = 0; i < tds.Count(); ++i) EXPECT_EQ(tds[i].Name().find("(Jet)"), std::string::npos) << tds[i].Name();
        EXPECT_EQ(db.Version(), "2.0");
        jet.Close();
        db.Close();
        EXPECT_EQ(testsupport::shell(target, "PRAGMA integrity_check;"), "ok");
        // Nothing but the new file is left in its folder.
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"imported.mdb"}));
    }
}

TEST(JetImport, ProductsLiteralsAndTheFileIsAnOrdinaryWritableDataFile) {
    REQUIRE_FIXTURES();
    TempDir dir;
    const std::string target = dir.file("products.mdb");
    StopAt never(1 << 30);
    const ImportReport report = importJetFile(fixture("products-jet3.mdb"), target, &never);
    // The progress named each table as it came, with its rows at the end.
    EXPECT_NE(std::find(never.seen.begin(), never.seen.end(), "Products 1/2 77"), never.seen.end());
    EXPECT_NE(std::find(never.seen.begin(), never.seen.end(), "Order Details 2/2 2155"), never.seen.end());
    ASSERT_GE(report.brought.size(), 2u);
    EXPECT_EQ(report.brought[0].name, "Products");
    EXPECT_EQ(report.brought[0].detail, "77 rows, 10 fields, 4 indexes");
    EXPECT_EQ(report.brought[1].detail, "2155 rows, 5 fields, 3 indexes");
    // The seven queries read tables this file does not hold; each is listed with why.
    int refusedQueries = 0;
    for (auto& i : report.left)
        if (i.kind == "query") {
            ++refusedQueries;
            EXPECT_NE(i.detail.find("Could not find the input table or query"), std::string::npos) << i.name;
        }
    EXPECT_EQ(refusedQueries, 7);
    const std::string text = report.text();
    EXPECT_NE(text.find("  table Products: 77 rows, 10 fields, 4 indexes\n"), std::string::npos) << text;
    // Cut to fit a box: the last line says how many more there are.
    const std::string cut = report.text(5);
    EXPECT_EQ(cut, "Brought over:\n  table Products: 77 rows, 10 fields, 4 indexes\n  table Order Details: 2155 rows, 5 fields, 3 indexes\n"
                   "Not brought over:\n  ... and 7 lines more\n");

    Database db = ws().OpenDatabase(target);
    EXPECT_TRUE(db.GetTableDefs()["Products"].GetFields()["ProductName"].Required());
    EXPECT_EQ(db.GetTableDefs()["Products"].GetFields()["ProductName"].Size(), 40);
    EXPECT_TRUE(db.GetTableDefs()["Products"].GetIndexes()["PrimaryKey"].Primary());
    // It takes changes like any data file, under its fields' and indexes' rules.
    db.Execute("INSERT INTO Products (ProductName, UnitPrice) VALUES ('Tea', 3.5)", dbFailOnError);
    EXPECT_EQ(db.GetTableDefs()["Products"].RecordCount(), 78);
    EXPECT_JET_ERROR(db.Execute("INSERT INTO Products (ProductName) VALUES (Null)", dbFailOnError), err::RequiredNull);
    // Its fields' defaults and validation rules came with them, as Jet wrote them, and hold.
    Fields products = db.GetTableDefs()["Products"].GetFields();
    EXPECT_EQ(products["UnitPrice"].ValidationRule(), ">=0");
    EXPECT_EQ(products["UnitPrice"].DefaultValue(), "0");
    EXPECT_EQ(products["Discontinued"].DefaultValue(), "=No");
    EXPECT_EQ(db.GetTableDefs()["Order Details"].GetFields()["Discount"].ValidationRule(), "Between 0 And 1");
    EXPECT_JET_ERROR(db.Execute("UPDATE Products SET UnitPrice = -1 WHERE ProductName = 'Tea'", dbFailOnError), err::ValidationRule);
    EXPECT_JET_ERROR(db.Execute("INSERT INTO [Order Details] (OrderID, ProductID, UnitPrice, Discount) VALUES (1, 1, 1, 1.5)", dbFailOnError),
                     err::ValidationRule);
    db.Execute("INSERT INTO [Order Details] (OrderID, ProductID, UnitPrice) VALUES (1, 1, 2)", dbFailOnError);
    const auto added = rowsOf(db, "SELECT Quantity, Discount FROM [Order Details] WHERE OrderID = 1");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][0].asText() + "|" + added[0][1].asText(), "1|0");
    const auto tea = rowsOf(db, "SELECT UnitsInStock, Discontinued FROM Products WHERE ProductName = 'Tea'");
    ASSERT_EQ(tea.size(), 1u);
    EXPECT_EQ(tea[0][0].asText() + "|" + tea[0][1].asText(), "0|False");
    EXPECT_JET_ERROR(db.Execute("INSERT INTO [Order Details] (OrderID, ProductID, UnitPrice, Quantity, Discount) VALUES (10248, 11, 1, 1, 0)", dbFailOnError),
                     err::DuplicateKey);
    db.Close();
}

// A default the dialect cannot keep is listed with why; its field comes over without it, its
// table with everything else.
TEST(JetImport, ADefaultThatCannotBeKeptIsListedAndTheFieldComesWithoutIt) {
    REQUIRE_FIXTURES();
    TempDir dir;
    const std::string target = dir.file("types.mdb");
    const ImportReport report = importJetFile(fixture("types-jet3.mdb"), target);
    std::vector<std::string> left;
    for (auto& i : report.left) left.push_back(i.kind + " " + i.name);
    EXPECT_EQ(left, (std::vector<std::string>{"default value Table4.data"}));
    EXPECT_NE(report.text().find("  default value Table4.data: The default value 'GenGUID()' of the field 'data' cannot be kept: the function GenGUID "),
              std::string::npos)
        << report.text();
    Database db = ws().OpenDatabase(target);
    EXPECT_EQ(db.GetTableDefs()["Table4"].GetFields()["data"].DefaultValue(), "");
    EXPECT_EQ(db.GetTableDefs()["Table1"].GetFields()["C"].DefaultValue(), "0");
    db.Execute("INSERT INTO Table1 (A) VALUES ('new')", dbFailOnError);
    const auto row = rowsOf(db, "SELECT C, H FROM Table1 WHERE A = 'new'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].asText(), "0");
    db.Close();
}

// A rule that rows of the Jet file break (one Discount made 2 in a copy of the file) is listed and
// left out; the table comes over whole with its other rules and its indexes.
TEST(JetImport, ARuleTheRowsBreakIsListedAndTheTableComesWithoutIt) {
    REQUIRE_FIXTURES();
    TempDir dir;
    const std::string patched = dir.file("patched.mdb");
    {
        std::string bytes = testsupport::readAll(fixture("products-jet3.mdb"));
        const float quarter = 0.25f, two = 2.0f;
        const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&quarter), 4));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 4, std::string(reinterpret_cast<const char*>(&two), 4));
        std::ofstream(patched, std::ios::binary) << bytes;
    }
    const std::string target = dir.file("imported.mdb");
    const ImportReport report = importJetFile(patched, target);
    std::vector<std::string> rules;
    for (auto& i : report.left)
        if (i.kind == "validation rule") rules.push_back(i.name + ": " + i.detail);
    EXPECT_EQ(rules, (std::vector<std::string>{"Order Details.Discount: The validation rule 'Between 0 And 1' was left out: some rows of the table break it."}));
    Database db = ws().OpenDatabase(target);
    TableDef details = db.GetTableDefs()["Order Details"];
    EXPECT_EQ(details.RecordCount(), 2155);
    EXPECT_EQ(details.GetIndexes().Count(), 3);
    EXPECT_EQ(details.GetFields()["Discount"].ValidationRule(), "");
    EXPECT_EQ(details.GetFields()["Quantity"].ValidationRule(), ">0");
    EXPECT_EQ(rowsOf(db, "SELECT OrderID FROM [Order Details] WHERE Discount = 2").size(), 1u);
    EXPECT_JET_ERROR(db.Execute("UPDATE [Order Details] SET Quantity = 0 WHERE Discount = 2", dbFailOnError), err::ValidationRule);
    db.Close();
    EXPECT_EQ(testsupport::shell(target, "PRAGMA integrity_check;"), "ok");
    // Opened as it is, the Jet file shows the rule its rows break, and every row.
    Database jet = ws().OpenDatabase(patched);
    EXPECT_EQ(jet.GetTableDefs()["Order Details"].GetFields()["Discount"].ValidationRule(), "Between 0 And 1");
    EXPECT_EQ(rowsOf(jet, "SELECT OrderID FROM [Order Details]").size(), 2155u);
    jet.Close();
}

// Each stored query is kept as its rebuilt SQL when the dialect takes it over the tables brought
// over, and listed with the reason when not; a query asking for a parameter is kept.
TEST(JetImport, StoredQueriesKeptOrListedWithWhy) {
    REQUIRE_FIXTURES();
    TempDir dir;
    const std::string target = dir.file("queries.mdb");
    const ImportReport report = importJetFile(fixture("queries-jet3.mdb"), target);
    std::vector<std::string> kept, left;
    for (auto& i : report.brought)
        if (i.kind == "query") kept.push_back(i.name);
    for (auto& i : report.left)
        if (i.kind == "query") left.push_back(i.name + ": " + i.detail.substr(0, 16));
    EXPECT_EQ(kept, (std::vector<std::string>{"AppendQuery", "DataDefinitionQuery", "DeleteQuery", "MakeTableQuery", "PassthroughQuery", "SelectQuery",
                                              "UpdateQuery"}));
    // The union's parts, as the file stores them, select fields with no FROM.
    EXPECT_EQ(left, (std::vector<std::string>{"CrosstabQuery: Cannot have aggr", "UnionQuery: Syntax error in "}));
    Database db = ws().OpenDatabase(target);
    QueryDefs qs = db.GetQueryDefs();
    ASSERT_EQ(qs.Count(), 7);
    // The designer's delete query names the fields it shows before FROM; it deletes whole rows.
    EXPECT_EQ(qs["DeleteQuery"].SQL(), "DELETE Table1.col1, Table1.col2, Table1.col3\nFROM Table1\nWHERE (((Table1.col1)>\"blah\"));");
    db.Execute("INSERT INTO Table1 (col1, col2) VALUES ('zzz', 'a')", dbFailOnError);
    db.Execute("INSERT INTO Table1 (col1, col2) VALUES ('abc', 'b')", dbFailOnError);
    db.Execute(qs["DeleteQuery"].SQL(), dbFailOnError);
    EXPECT_EQ(db.RecordsAffected(), 1);
    Recordset rest = db.OpenRecordset("SELECT col1 & ':' & col2 FROM Table1");
    EXPECT_EQ(rest.GetValue(0).asText(), "abc:b");
    rest.MoveNext();
    EXPECT_TRUE(rest.Eof());
    rest.Close();
    const std::string update = qs["UpdateQuery"].SQL();
    EXPECT_EQ(update.rfind("PARAMETERS [User Name] Text ( 255 );", 0), 0u) << update;
    EXPECT_NE(update.find("SET Table1.col1 = \"foo\""), std::string::npos) << update;
    // What the file keeps runs: the select query over the empty tables gives no rows.
    EXPECT_TRUE(db.OpenRecordset("SelectQuery").Eof());
    db.Close();
}

// The file appears whole or not at all: refused targets and sources, damaged files, a reader
// out of time, and a stop by the operator at any point leave the folder as it was.
TEST(JetImport, FailuresAndStopsLeaveNoFile) {
    REQUIRE_FIXTURES();
    TempDir dir;
    const std::string target = dir.file("new.mdb");
    // An existing target stays as it was.
    const std::string existing = dir.file("existing.mdb");
    std::ofstream(existing) << "keep me";
    EXPECT_JET_ERROR(importJetFile(fixture("products-jet3.mdb"), existing), err::DatabaseExists);
    EXPECT_EQ(testsupport::readAll(existing), "keep me");
    fs::remove(existing);

    EXPECT_JET_ERROR(importJetFile(dir.file("none.mdb"), target), err::FileNotFound);
    {
        ws().CreateDatabase(dir.file("ours.mdb"), dbLangGeneral).Close();
        EXPECT_JET_ERROR(importJetFile(dir.file("ours.mdb"), target), err::UnrecognizedFormat);
        fs::remove(dir.file("ours.mdb"));
    }
    EXPECT_JET_ERROR(importJetFile(fixture("products-jet3.mdb"), dir.file("no-folder/new.mdb")), err::NotOpenable);

    // A copy cut in the middle of its rows.
    {
        std::string bytes = testsupport::readAll(fixture("products-jet3.mdb"));
        bytes.resize(bytes.size() / 2 / 2048 * 2048);
        std::ofstream(dir.file("cut.mdb"), std::ios::binary) << bytes;
        EXPECT_JET_ERROR(importJetFile(dir.file("cut.mdb"), target), err::UnrecognizedFormat);
        fs::remove(dir.file("cut.mdb"));
    }
    // A reader given no time.
    ::setenv("TABWRIGHT_JET_TIMEOUT_MS", "1", 1);
    EXPECT_JET_ERROR(importJetFile(fixture("products-jet3.mdb"), target), err::UnrecognizedFormat);
    ::unsetenv("TABWRIGHT_JET_TIMEOUT_MS");
    EXPECT_TRUE(filesIn(dir.path()).empty());

    // Stopped before the first table, at the first, and at the second.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        StopAt stop(n);
        const ImportReport report = importJetFile(fixture("products-jet3.mdb"), target, &stop);
        EXPECT_TRUE(report.cancelled);
        EXPECT_TRUE(report.brought.empty());
        EXPECT_EQ(stop.asked, n);
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
    // And the same import, not stopped, makes the file; the scratch file of a killed program's
    // import into that name goes, one of a running import (this program's) stays.
    const std::string dead = ".new.mdb.import-2147483647-0", live = ".new.mdb.import-" + std::to_string(::getpid()) + "-99";
    for (auto& n : {dead, live}) std::ofstream(dir.file(n)) << "half";
    importJetFile(fixture("products-jet3.mdb"), target);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"new.mdb", live}));
}

// The command line: the report on standard output, errors as "error NUMBER: ..." and status 1.
TEST(JetImport, CommandLine) {
    REQUIRE_FIXTURES();
    TempDir dir;
    const std::string target = dir.file("cli.mdb");
    const std::string tool = TW_SQL_TOOL;
    const std::string out = testsupport::run(tool + " --import '" + fixture("types-jet3.mdb") + "' '" + target + "'; echo status=$?");
    EXPECT_EQ(out.rfind("Imported '" + fixture("types-jet3.mdb") + "' into '" + target + "'.\nBrought over:\n  table Table1: 2 rows, 9 fields, 2 indexes\n", 0), 0u)
        << out;
    EXPECT_NE(out.find("\nstatus=0\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::run(tool + " '" + target + "' 'SELECT Count(*) AS n FROM Table1'"), "n\n2\n");
    const std::string again = testsupport::run(tool + " --import '" + fixture("types-jet3.mdb") + "' '" + target + "' 2>&1; echo status=$?");
    EXPECT_EQ(again, "error 3204: Database '" + target + "' already exists.\nstatus=1\n");
}

}  // namespace
