// Values that do not fit their field, through every way in: INSERT, UPDATE, the viewer's grid edit
// (engine::Dynaset) and a copy from a file whose fields differ. Each is refused with a message that
// names the field, and nothing of it is stored.

#include <algorithm>

#include "engine/dynaset.h"
#include "reliability/reliability.h"
#include "support/data_files.h"
#include "support/temp_folder.h"

namespace {

using engine::Value;

// One wrong value in the two forms the ways in need: `literal` is spliced into the text of INSERT
// and UPDATE, while `value` goes to the grid as it is. Both must stand for the same value, or the
// ways in would be tested with different cases.
struct BadValue {
    const char* field;
    const char* literal;  ///< as written in a statement
    Value value;          ///< as the grid hands it over
};

/// A table with a field of every type; X is Required Text(5) without "", Z Text(5) without "".
void makeTypesFile(const std::string& path) {
    engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(path, engine::dbLangGeneral);
    engine::TableDef t = db.CreateTableDef("T");
    // `zeroLength` counts only for text fields; for the other types, Memo included, it is dropped.
    // A field added with the defaults is optional, so in the table only X insists on a value.
    const auto add = [&](const char* name, int type, long size = 0, bool required = false, bool zeroLength = true) {
        engine::Field f = t.CreateField(name, type, size);
        f.SetRequired(required);
        if (type == engine::dbText) f.SetAllowZeroLength(zeroLength);
        t.GetFields().Append(f);
    };
    add("K", engine::dbLong);
    add("FBY", engine::dbByte);
    add("FIN", engine::dbInteger);
    add("FLO", engine::dbLong);
    add("FCU", engine::dbCurrency);
    add("FSI", engine::dbSingle);
    add("FDO", engine::dbDouble);
    add("FDT", engine::dbDate);
    add("FBO", engine::dbBoolean);
    add("X", engine::dbText, 5, true, false);
    add("Z", engine::dbText, 5, false, false);
    add("FME", engine::dbMemo);
    db.GetTableDefs().Append(t);
    // This row, K = 1, is the one the UPDATE and the grid edit try to spoil, so each of its values
    // has to fit.
    db.Execute("INSERT INTO T (K, FBY, FIN, FLO, FCU, FSI, FDO, FDT, FBO, X, Z, FME) VALUES "
               "(1, 7, 300, 70000, 1.5, 2.5, 3.5, #2020-01-02#, True, 'abc', 'de', 'memo')", engine::dbFailOnError);
    db.Close();
}

// The numeric cases sit just past a limit where the type has a near one: 256 and -1 around a
// Byte's 0 to 255, 32768 and -32769 around an Integer. 2147483648 is one more than a 32-bit Long
// holds, so the grid gets it as a double.
const std::vector<BadValue>& badValues() {
    static const std::vector<BadValue> cases = {
        {"FBY", "256", Value::longInt(256)},
        {"FBY", "-1", Value::longInt(-1)},
        {"FBY", "'many'", Value::text("many")},
        {"FIN", "32768", Value::longInt(32768)},
        {"FIN", "-32769", Value::longInt(-32769)},
        {"FLO", "2147483648", Value::dbl(2147483648.0)},
        {"FLO", "'twelve'", Value::text("twelve")},
        {"FCU", "'lots'", Value::text("lots")},
        {"FCU", "1E20", Value::dbl(1e20)},
        {"FSI", "1E300", Value::dbl(1e300)},
        {"FSI", "'x1'", Value::text("x1")},
        {"FDO", "'wet'", Value::text("wet")},
        {"FDT", "'not a date'", Value::text("not a date")},
        {"FBO", "'perhaps'", Value::text("perhaps")},
        {"X", "Null", Value::null()},
        {"X", "''", Value::text("")},
        {"X", "'toolong'", Value::text("toolong")},
        {"Z", "''", Value::text("")},
        {"Z", "'sixsix'", Value::text("sixsix")},
    };
    return cases;
}

// Ordering by K makes the text depend on the stored rows alone, so two calls can be compared as
// strings.
std::string allRows(const std::string& path) {
    std::string out;
    for (const std::string& r : reliability::rows(path, "SELECT * FROM T ORDER BY K")) out += r + "\n";
    return out;
}

/// Runs `attempt`, which must raise an engine::Error naming `field`, and leave the file's rows as they were.
void expectRefused(const std::string& path, const std::string& field, const std::string& how,
                   const std::function<void()>& attempt) {
    const std::string before = allRows(path);
    try {
        attempt();
        // This failure does not end the function, so the rows are still compared and the report
        // also shows whether the accepted value was stored.
        ADD_FAILURE() << how << ": accepted";
    } catch (const engine::Error& e) {
        EXPECT_NE(e.description().find(field), std::string::npos) << how << ": " << e.description();
    }
    EXPECT_EQ(allRows(path), before) << how;
}

TEST(BadValues, AreRefusedNamingTheFieldThroughEveryWayIn) {
    support::TempFolder dir;
    const std::string path = dir.path("types.mdb");
    makeTypesFile(path);
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(path);
    const std::string good = "K, FBY, FIN, FLO, FCU, FSI, FDO, FDT, FBO, X, Z, FME";
    // Every value here fits its field, so a refusal can only come from the one that is replaced.
    const std::string goodValues = "2, 1, 1, 1, 1, 1, 1, #2021-05-06#, False, 'ok', 'ok', 'm'";
    for (const BadValue& c : badValues()) {
        const std::string f = c.field;
        SCOPED_TRACE(f + " = " + c.literal);
        // INSERT: the good row with one value replaced.
        std::string values = goodValues;
        {
            // The same order as in `good`: a field's position here picks the value to replace, for
            // example X at 9 replaces the first 'ok'.
            const std::vector<std::string> names = {"K", "FBY", "FIN", "FLO", "FCU", "FSI", "FDO", "FDT", "FBO", "X", "Z", "FME"};
            std::vector<std::string> parts;
            size_t start = 0;
            // Running to `i == values.size()` pushes the last value, which no comma follows.
            // Splitting at every comma works only while no value in `goodValues` contains one.
            for (size_t i = 0; i <= values.size(); ++i)
                if (i == values.size() || values[i] == ',') parts.push_back(values.substr(start, i - start)), start = i + 1;
            // A field missing from `names` would give an index past the end of `parts`, so a new
            // field in the cases must be added here too.
            const size_t at = std::find(names.begin(), names.end(), f) - names.begin();
            parts[at] = std::string(" ") + c.literal;
            values.clear();
            for (size_t i = 0; i < parts.size(); ++i) values += (i ? "," : "") + parts[i];
        }
        // With dbFailOnError the engine itself must raise the error. With 0 it may instead skip
        // the row quietly; zero affected rows then counts as a refusal, and the lambda throws an
        // error naming the field so that `expectRefused` accepts it.
        for (const int options : {engine::dbFailOnError, 0})
            expectRefused(path, f, "INSERT", [&] {
                db.Execute("INSERT INTO T (" + good + ") VALUES (" + values + ")", options);
                if (options == 0 && db.RecordsAffected() == 0) throw engine::Error(0, "skipped " + f);
            });
        // No WHERE is needed: the refused INSERTs leave K = 1 as the only row.
        expectRefused(path, f, "UPDATE", [&] { db.Execute("UPDATE T SET [" + f + "] = " + c.literal, engine::dbFailOnError); });
        expectRefused(path, f, "grid edit", [&] {
            // A new grid for each case, so no edit refused earlier is carried into the next; row 0
            // is the row with K = 1.
            engine::Dynaset grid(db, "SELECT * FROM T");
            grid.fetchAll();
            int column = 0;
            while (grid.columnName(column) != f) ++column;
            grid.setValue(0, column, c.value);
        });
    }
    db.Close();
}

TEST(BadValues, ACopyFromAFileWhoseFieldsDifferStoresNothing) {
    support::TempFolder dir;
    const std::string target = dir.path("types.mdb"), source = dir.path("wide.mdb");
    makeTypesFile(target);
    {
        engine::Database db = engine::DBEngine::instance().Workspaces(0).CreateDatabase(source, engine::dbLangGeneral);
        // FBY is a Long and X holds 50 characters here, so this file accepts values that the
        // target's Byte and Text(5) cannot take.
        db.Execute("CREATE TABLE T (K LONG, FBY LONG, X TEXT(50))", engine::dbFailOnError);
        db.Execute("INSERT INTO T VALUES (5, 1, 'fits')", engine::dbFailOnError);
        db.Execute("INSERT INTO T VALUES (6, 999, 'fits')", engine::dbFailOnError);
        db.Execute("INSERT INTO T VALUES (7, 1, 'far too long')", engine::dbFailOnError);
        db.Close();
    }
    engine::Database db = engine::DBEngine::instance().Workspaces(0).OpenDatabase(target);
    // The link has its own name because the target already has a table T.
    engine::TableDef link = db.CreateTableDef("WIDE");
    link.SetConnect(";DATABASE=" + source + ";");
    link.SetSourceTableName("T");
    db.GetTableDefs().Append(link);
    // K <= 6 takes row 5, which fits, along with row 6, whose 999 is too big for a Byte. The
    // unchanged rows afterwards show that the fitting row was not kept either.
    expectRefused(target, "FBY", "copy of a Long into a Byte", [&] {
        db.Execute("INSERT INTO T (K, FBY, X) SELECT K, FBY, X FROM WIDE WHERE K <= 6", engine::dbFailOnError);
    });
    // K <> 6 leaves out the 999, so the only misfit is row 7, with 12 characters for a field of 5,
    // and the message has to name X.
    expectRefused(target, "X", "copy of a long text", [&] {
        db.Execute("INSERT INTO T (K, FBY, X) SELECT K, FBY, X FROM WIDE WHERE K <> 6", engine::dbFailOnError);
    });
    db.Close();
    reliability::expectSound(target);
}

}  // namespace
