// The rules a number, date or Boolean field keeps in the file: they hold for any program that
// writes it, and a refusal names the field and its type, also in tables made by earlier versions,
// whose rules are spelled differently.

#include <sqlite3.h>

#include "support.h"

using namespace engine;
using namespace testsupport;

namespace {

// Gives each test its own folder and a file name in it. The file itself is made by the test,
// through the engine.
class TypeRules : public ::testing::Test {
protected:
    void SetUp() override { path = dir.file("data.mdb"); }
    TempDir dir;
    std::string path;
};

// Runs one statement straight through SQLite; the result code and what it left in `out`.
int rawExec(const std::string& path, const std::string& sql, std::string* out = nullptr) {
    // sqlite3_open would accept a missing file and start an empty database, so the data file has
    // to exist before this is called.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Called once per row. Columns are joined with "|" but rows with nothing, so a query that
    // fills `out` should return one row at most. Returning 0 lets sqlite3_exec go on.
    auto collect = [](void* target, int n, char** values, char**) {
        auto* s = static_cast<std::string*>(target);
        for (int i = 0; i < n; ++i) *s += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
        return 0;
    };
    // The unary plus turns the lambda into a plain function pointer; without it the conditional
    // has no common type with nullptr.
    const int rc = sqlite3_exec(db, sql.c_str(), out ? +collect : nullptr, out, nullptr);
    sqlite3_close(db);
    return rc;
}

// Writes past the engine, with plain SQLite, so a refusal here can come only from the constraints
// stored in the file.
TEST_F(TypeRules, HoldForEveryProgramThatWritesTheFile) {
    {
        Database db = create(path);
        makeTable(db, "V", {{"B", dbByte}, {"I", dbInteger}, {"L", dbLong}, {"S", dbSingle}, {"D", dbDouble}, {"Y", dbBoolean}, {"C", dbCurrency}});
        db.Close();
    }
    struct Case {
        const char* column;
        const char* value;
        const char* stored;  // nullptr: refused
    };
    // `value` is pasted into the SQL as a literal, and `stored` is the value read back with its
    // storage class. Text and numbers that convert without loss are taken: '12' is kept as the
    // integer 12, 7.0 as 7, and 7 in S as 7.0. Fractions in whole-number fields, other text, the
    // empty string and blobs are refused. For C, 123456 stands for 12.3456.
    const Case cases[] = {
        {"B", "0", "0|integer"},
        {"B", "255", "255|integer"},
        {"B", "256", nullptr},
        {"B", "-1", nullptr},
        {"B", "'12'", "12|integer"},
        {"B", "2.5", nullptr},
        {"I", "-32768", "-32768|integer"},
        {"I", "32767", "32767|integer"},
        {"I", "32768", nullptr},
        {"I", "-32769", nullptr},
        {"I", "7.0", "7|integer"},
        {"I", "1.5", nullptr},
        {"I", "'abc'", nullptr},
        {"I", "''", nullptr},
        {"I", "x'01'", nullptr},
        {"L", "2147483647", "2147483647|integer"},
        {"L", "-2147483648", "-2147483648|integer"},
        {"L", "2147483648", nullptr},
        {"L", "1e300", nullptr},
        {"L", "-0.5", nullptr},
        {"S", "7", "7.0|real"},
        {"S", "-3.4e38", "-3.4e+38|real"},
        {"S", "1e39", nullptr},
        {"S", "1e999", nullptr},
        {"S", "'x'", nullptr},
        {"D", "1", "1.0|real"},
        {"D", "' 5 '", "5.0|real"},
        {"D", "1e300", "1.0e+300|real"},
        {"D", "'abc'", nullptr},
        {"D", "''", nullptr},
        {"D", "x'00'", nullptr},
        {"Y", "-1", "-1|integer"},
        {"Y", "0", "0|integer"},
        {"Y", "'-1'", "-1|integer"},
        {"Y", "1", nullptr},
        {"Y", "'x'", nullptr},
        // Ten-thousandths.
        {"C", "123456", "123456|integer"},
        {"C", "'123456'", "123456|integer"},
        {"C", "12.5", nullptr},
        {"C", "'x'", nullptr},
    };
    // Null must pass in each of the seven fields. The rows left by this loop are removed by the
    // first DELETE below.
    for (const char* column : {"B", "I", "L", "S", "D", "Y", "C"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(rawExec(path, std::string("INSERT INTO V (\"") + column + "\") VALUES (NULL)"), SQLITE_OK);
    }
    for (const Case& c : cases) {
        const std::string insert = std::string("INSERT INTO V (\"") + c.column + "\") VALUES (" + c.value + ")";
        SCOPED_TRACE(insert);
        // Emptied for each case, so that what is read back can only be the row of this insert.
        ASSERT_EQ(rawExec(path, "DELETE FROM V"), SQLITE_OK);
        const int rc = rawExec(path, insert);
        std::string stored;
        // typeof is compared too, because a Single that kept 7 as an integer would otherwise
        // differ only in how it prints.
        ASSERT_EQ(rawExec(path, std::string("SELECT \"") + c.column + "\", typeof(\"" + c.column + "\") FROM V", &stored), SQLITE_OK);
        if (c.stored) {
            EXPECT_EQ(rc, SQLITE_OK);
            EXPECT_EQ(stored, c.stored);
        } else {
            // Extended result codes are off by default in SQLite, so a failed CHECK shows as the
            // plain SQLITE_CONSTRAINT. With no row the callback is not called and `stored` stays
            // empty.
            EXPECT_EQ(rc, SQLITE_CONSTRAINT);
            EXPECT_EQ(stored, "");
        }
    }
}

TEST_F(TypeRules, ARefusalNamesTheFieldAndItsTypeInTablesOfEitherSpelling) {
    // The rules as the first versions wrote them, field by field.
    const char* earlier =
        "CREATE TABLE OLD ("
        "\"B\" TINYINT CHECK(typeof(ifnull(\"B\",0))='integer' AND ifnull(\"B\",0) BETWEEN 0 AND 255), "
        "\"I\" SMALLINT CHECK(typeof(ifnull(\"I\",0))='integer' AND ifnull(\"I\",0) BETWEEN -32768 AND 32767), "
        "\"L\" INTEGER CHECK(typeof(ifnull(\"L\",0))='integer' AND ifnull(\"L\",0) BETWEEN -2147483648 AND 2147483647), "
        "\"S\" FLOAT CHECK(typeof(ifnull(\"S\",0.0))='real' AND abs(ifnull(\"S\",0.0))<=3.402823466e38), "
        "\"D\" DOUBLE CHECK(typeof(ifnull(\"D\",0.0))='real'), "
        "\"Y\" BOOLEAN CHECK(ifnull(\"Y\",0)=-1 OR ifnull(\"Y\",0)=0), "
        "\"N BETWEEN 0 AND 255\" DOUBLE CHECK(typeof(ifnull(\"N BETWEEN 0 AND 255\",0.0))='real'))";
    {
        Database db = create(path);
        // The last field's name contains the very words of the Byte rule. A type told by searching
        // the constraint for that text would call it Byte, where the message must say Double.
        makeTable(db, "NEW", {{"B", dbByte}, {"I", dbInteger}, {"L", dbLong}, {"S", dbSingle}, {"D", dbDouble}, {"Y", dbBoolean}, {"N BETWEEN 0 AND 255", dbDouble}});
        db.Close();
    }
    // OLD is added with plain SQLite while the engine has the file closed, and the engine then
    // opens a file that holds both spellings.
    ASSERT_EQ(rawExec(path, earlier), SQLITE_OK);
    struct Case {
        const char* field;
        const char* value;
        // The end of the expected message: the type's name and, in brackets, what it accepts.
        const char* kind;
    };
    const Case cases[] = {
        {"B", "300", "Byte (a whole number from 0 to 255)"},
        {"I", "1.5", "Integer (a whole number from -32768 to 32767)"},
        {"L", "'abc'", "Long Integer (a whole number from -2147483648 to 2147483647)"},
        {"S", "1e39", "Single (a number)"},
        {"D", "'abc'", "Double (a number)"},
        {"Y", "'x'", "Boolean value (True or False)"},
        {"N BETWEEN 0 AND 255", "'abc'", "Double (a number)"},
    };
    Database db = ws().OpenDatabase(path);
    for (const char* table : {"OLD", "NEW"}) {
        for (const Case& c : cases) {
            const std::string insert = std::string("INSERT INTO ") + table + " ([" + c.field + "]) VALUES (" + c.value + ")";
            SCOPED_TRACE(insert);
            try {
                db.Execute(insert, dbFailOnError);
                // Reached only when Execute did not throw. ADD_FAILURE records it and lets the
                // remaining cases run.
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_EQ(e.number(), err::ConversionError);
                // The whole text is compared, so field, table, file and type must all be right,
                // and the same for OLD and NEW.
                EXPECT_EQ(e.description(), std::string("Data type conversion error: the value for the field '") + c.field + "' of " + table + " in " + path +
                                               " is not a valid " + c.kind + ".");
            }
        }
        // None of the refused inserts may have left a row behind.
        EXPECT_EQ(db.GetTableDefs().Item(table).RecordCount(), 0);
    }
    db.Close();
}

}  // namespace
