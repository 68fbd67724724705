// CSV out of and into data files: the text written, the values read back through the field
// rules, refusals named by line and column, and all-or-nothing appends, on real files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "engine/support.h"

using namespace testsupport;
using engine::Value;

namespace {

/// A table of every kind of field the files hold.
void makeMixed(engine::Database& db, const std::string& name) {
    // Builds the definition first and appends it with its fields complete; the index is then made
    // on the table fetched back from the database. The tests rely on the rules set here: ID is
    // required and the primary key, and NOTE holds 12 characters and allows zero-length text.
    engine::TableDef t = db.CreateTableDef(name);
    auto add = [&](const std::string& f, int type, long size = 0, bool required = false, bool zero = false) {
        engine::Field x = t.CreateField(f, type, size);
        x.SetRequired(required);
        x.SetAllowZeroLength(zero);
        t.GetFields().Append(x);
    };
    add("ID", engine::dbLong, 0, true);
    add("NOTE", engine::dbText, 12, false, true);
    add("WHEN", engine::dbDate);
    add("DEPTH", engine::dbDouble);
    add("RATIO", engine::dbSingle);
    add("COST", engine::dbCurrency);
    add("OK", engine::dbBoolean);
    add("RAW", engine::dbLongBinary);
    db.GetTableDefs().Append(t);
    makeIndex(db.GetTableDefs().Item(name), "PrimaryKey", {"ID"}, true, true);
}

// One statement to a line, because runLines splits at line breaks; the break inside row 4's text
// is therefore made with Chr(10). Row 3 holds a zero-length NOTE and row 5 a Null one, so that the
// two can be told apart.
const char* kMixedRows =
    "INSERT INTO T VALUES (1, 'plain', #2024-03-05#, 0.1, 1.1, 12.5, True, Null)\n"
    "INSERT INTO T VALUES (2, 'a,b \"q\"', #2024-03-05 08:30:00#, -2.5E-7, 0, -3, False, Null)\n"
    "INSERT INTO T VALUES (3, '', Null, Null, Null, Null, Null, Null)\n"
    "INSERT INTO T VALUES (4, 'two' & Chr(10) & 'lines', Null, 1E+20, Null, 0.0001, Null, Null)\n"
    "INSERT INTO T (ID, NOTE) VALUES (5, Null)\n";

// What kMixedRows must look like when exported in ID order. A zero-length text is written as ""
// and Null as nothing at all. Records end in CR LF while the break inside row 4's text stays a
// bare LF. A date at midnight has no time part.
const char* kMixedCsv =
    "ID,NOTE,WHEN,DEPTH,RATIO,COST,OK,RAW\r\n"
    "1,plain,2024-03-05,0.1,1.1,12.5,True,\r\n"
    "2,\"a,b \"\"q\"\"\",2024-03-05T08:30:00,-2.5e-07,0,-3,False,\r\n"
    "3,\"\",,,,,,\r\n"
    "4,\"two\nlines\",,1e+20,,0.0001,,\r\n"
    "5,,,,,,,\r\n";

void runLines(engine::Database& db, const std::string& lines) {
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) db.Execute(line, engine::dbFailOnError);
}

// Writes to a folder of its own, so the fixture's folder, whose files one test counts, gains
// nothing.
std::string exported(engine::Database& db, const std::string& statement) {
    TempDir dir;
    const std::string out = dir.file("out.csv");
    csv::saveCsv(db, statement, out);
    return readAll(out);
}

// `where` is joined straight after the table's closing bracket, so it must begin with a space: "
// WHERE ID = 9".
long long rowsOf(engine::Database& db, const std::string& table, const std::string& where = "") {
    engine::Recordset rs = db.OpenRecordset("SELECT Count(*) FROM [" + table + "]" + where);
    const long long n = rs.GetValue(0).asInt64();
    rs.Close();
    return n;
}

// Lets the work go on until call number `limit`, which returns false: with 2 the first call
// continues and the second cancels, and with 1 the first call already cancels. `calls` keeps
// counting, so a test can see whether step was called again after the refusal.
struct CancelAfter : csv::Progress {
    long long calls = 0, limit;
    explicit CancelAfter(long long n) : limit(n) {}
    bool step(long long, long long) override { return ++calls < limit; }
};

// Each test starts with its own d.mdb, whose table T holds the five rows of kMixedRows. Row counts
// such as 5 and 9005 in the tests include these.
struct Fixture : ::testing::Test {
    TempDir dir;
    engine::Database db;
    void SetUp() override {
        db = create(dir.file("d.mdb"));
        makeMixed(db, "T");
        runLines(db, kMixedRows);
    }
    void TearDown() override { db.Close(); }
    std::string file(const std::string& name, const std::string& content) {
        const std::string p = dir.file(name);
        // Binary mode keeps CR LF and LF exactly as the test wrote them. The temporary stream is
        // closed at the end of this statement, so the content is on file before the path is
        // returned. A second call with the same name replaces the content.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

}  // namespace

using CsvOut = Fixture;
using CsvIn = Fixture;

TEST_F(CsvOut, WritesQuotedFieldsIsoDatesAndShortestNumbers) {
    EXPECT_EQ(exported(db, "SELECT * FROM T ORDER BY ID"), kMixedCsv);
    // A statement's own names head its columns; binary data is written as hex.
    csv::appendCsv(db, "T", file("raw.csv", "ID,RAW\n9,0x00aF10\n"));
    // The hex digits were read in mixed case and are written in lower case. The point in the
    // column's name needs no quotes.
    EXPECT_EQ(exported(db, "SELECT ID AS [No.], RAW FROM T WHERE ID = 9"), "No.,RAW\r\n9,0x00af10\r\n");
}

TEST_F(CsvOut, ACancelledOrFailedSaveLeavesTheFileAsItWas) {
    std::string many = "ID\n";
    // The IDs start at 100, clear of the fixture's 1 to 5. There must be enough rows for the save
    // to report progress at least twice, or CancelAfter(2) would not cancel it.
    for (int i = 0; i < 9000; ++i) many += std::to_string(100 + i) + "\n";
    csv::appendCsv(db, "T", file("many.csv", many));
    const std::string target = file("keep.csv", "old contents\r\n");
    CancelAfter cancel(2);
    const csv::Outcome o = csv::saveCsv(db, "T", target, &cancel);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(cancel.calls, 2);
    EXPECT_EQ(readAll(target), "old contents\r\n");
    const std::string fresh = dir.file("fresh.csv");
    // Cancels on the first call. For a target that did not exist before, leaving things as they
    // were means that no file appears.
    CancelAfter cancelAtOnce(1);
    EXPECT_TRUE(csv::saveCsv(db, "T", fresh, &cancelAtOnce).cancelled);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    try {
        csv::saveCsv(db, "SELECT * FROM NOWHERE", fresh);
        FAIL() << "a missing table was exported";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.number(), engine::err::InputTableNotFound);
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // Nothing but the two files the test made is left in the folder.
    int entries = 0;
    // Counts the CSV files and any name that begins with a dot, so a hidden work file left by a
    // save would raise the total. The database d.mdb matches neither test.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().extension() == ".csv" || e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 2);  // keep.csv and many.csv
    const csv::Outcome done = csv::saveCsv(db, "T", target);
    // The same target can be written after the cancelled try: 5 fixture rows and 9000 appended
    // ones.
    EXPECT_EQ(done.rows, 9005);
    EXPECT_EQ(readAll(target).substr(0, 8), "ID,NOTE,");
}

TEST_F(CsvIn, WhatIsWrittenReadsBackTheSame) {
    const std::string out = dir.file("t.csv");
    csv::saveCsv(db, "SELECT * FROM T ORDER BY ID", out);
    makeMixed(db, "COPY");
    const csv::Outcome o = csv::appendCsv(db, "COPY", out);
    EXPECT_EQ(o.rows, 5);
    // Comparing with the constant instead of a second export of T means that a value lost in both
    // directions cannot go unnoticed.
    EXPECT_EQ(exported(db, "SELECT * FROM COPY ORDER BY ID"), kMixedCsv);
    // Null stays Null and "" stays a zero-length text.
    EXPECT_EQ(rowsOf(db, "COPY", " WHERE NOTE IS NULL"), 1);
    // Row 3 has the zero-length NOTE, and row 5 is the one Null counted above. Were the two mixed
    // up on the way in, one count would be 2 and the other 0.
    EXPECT_EQ(rowsOf(db, "COPY", " WHERE NOTE = ''"), 1);
}

TEST_F(CsvIn, MatchesColumnsByNameInAnyOrderAndLeavesTheRestToDefaults) {
    // One file with several liberties at once: a byte order mark, names in lower case and in
    // another order, a space before a name, mixed line ends, a line break inside quotes and a
    // blank line. Two rows are expected, so the blank line is not a record.
    const std::string in = file("in.csv", "\xEF\xBB\xBF" "note, id\r\n\"x\r\ny\",7\n\nz,8\n");
    EXPECT_EQ(csv::appendCsv(db, "T", in).rows, 2);
    // The CR LF inside the quoted text is data and comes back unchanged. WHEN is not in the file
    // and stays empty.
    EXPECT_EQ(exported(db, "SELECT ID, NOTE, WHEN FROM T WHERE ID > 6 ORDER BY ID"), "ID,NOTE,WHEN\r\n7,\"x\r\ny\",\r\n8,z,\r\n");
}

TEST_F(CsvIn, ARefusedFileIsNamedByLineColumnAndReasonAndNothingIsAppended) {
    struct Case {
        const char* content;
        int number;
        const char* message;  // after the file's path
    };
    const Case cases[] = {
        {"ID,DEPTH\n10,1.5\n11,1,5\n", 3134, " line 3: the line has 3 values where the header names 2 fields."},
        {"ID,DEPTH\n10,1.5\n11,\"1,5\"\n", 3421, " line 3, column 2 (DEPTH): '1,5' is not a Double (a number with a full stop)."},
        {"ID,NOTE\n10,ok\n11,thirteen char\n", 3163, " line 3, column 2 (NOTE): the text has 13 characters; the field holds at most 12."},
        {"ID,NOTE\n10,ok\n,x\n", 3314, " line 3, column 1 (ID): the field is Required and the value is empty."},
        {"ID,WHEN\n10,2024-02-30\n", 3421, " line 2, column 2 (WHEN): '2024-02-30' is not a date (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS)."},
        {"ID,OK\n10,maybe\n", 3421, " line 2, column 2 (OK): 'maybe' is not a Boolean value (True or False)."},
        {"ID,RAW\n10,0x1g\n", 3421, " line 2, column 2 (RAW): '0x1g' is not binary data (hex digits, two a byte)."},
        {"ID\n10\n3000000000\n", 3421, " line 3, column 1 (ID): '3000000000' is not a Long Integer (a whole number from -2147483648 to 2147483647)."},
        {"ID,NOTE\n10,\"a\nb\"\n1,dup\n", 3022, " line 4: The changes were not successful because they would create duplicate values in the index or primary key"},
        {"ID,NOTE\n10,\"open\n11,x\n", 3421, " line 2, column 2: a quoted field is not closed before the end of the file."},
        {"ID,NOTE\n10,a\"b\n", 3421, " line 2, column 2: a quote inside a field that does not begin with one."},
        {"ID,NOTE\n10,\"a\"b\n", 3421, " line 2, column 2: text follows the closing quote of a quoted field."},
        {"ID,NOTE\n10,\xC3(\n", 3421, " line 2, column 2 (NOTE): the text is not UTF-8."},
        {"ID,DEPTHS\n", 3127, " line 1, column 2: the table 'T' has no field 'DEPTHS'."},
        {"ID,id\n", 3127, " line 1, column 2: the field 'id' is named twice in the header."},
        {"", 3264, ": the file is empty; its first line must name the fields."},
    };
    for (const Case& c : cases) {
        const std::string in = file("bad.csv", c.content);
        try {
            csv::appendCsv(db, "T", in);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.content;
        } catch (const engine::Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.content;
            // Only the beginning is compared: the path, then the expected message. Text that
            // follows, as after the duplicate-key message, may vary.
            EXPECT_EQ(e.description().substr(0, in.size() + std::strlen(c.message)), in + c.message) << c.content;
        }
        EXPECT_EQ(rowsOf(db, "T"), 5) << c.content;
    }
}

TEST_F(CsvIn, ACancelledAppendKeepsNoRowAndTheTableMustBeLocalAndWritable) {
    std::string content = "ID\n";
    for (int i = 0; i < 9000; ++i) content += std::to_string(100 + i) + "\n";
    const std::string in = file("many.csv", content);
    CancelAfter cancel(2);
    EXPECT_TRUE(csv::appendCsv(db, "T", in, &cancel).cancelled);
    EXPECT_EQ(cancel.calls, 2);
    EXPECT_EQ(rowsOf(db, "T"), 5);

    engine::Database other = create(dir.file("links.mdb"));
    engine::TableDef link = other.CreateTableDef("LINKED");
    // The link leads to table T of d.mdb, which the fixture still has open as `db`.
    link.SetConnect(";DATABASE=" + dir.file("d.mdb") + ";");
    link.SetSourceTableName("T");
    other.GetTableDefs().Append(link);
    try {
        csv::appendCsv(other, "LINKED", in);
        ADD_FAILURE() << "appended to a link";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.number(), engine::err::ReadOnlyProperty);
        EXPECT_NE(e.description().find("linked table 'LINKED'"), std::string::npos) << e.description();
    }
    other.Close();
    // The same file goes in whole after the cancelled try. Had any of its rows stayed, their IDs
    // would now be refused as duplicates.
    EXPECT_EQ(csv::appendCsv(db, "T", in).rows, 9000);
    EXPECT_EQ(rowsOf(db, "T"), 9005);
}

TEST(CsvValue, ReadsEachTypeByItsRules) {
    TempDir dir;
    engine::Database db = create(dir.file("v.mdb"));
    // The table stays empty and supplies only the field definitions from which FieldRules are
    // taken; readValue is called directly, without a file. X is limited to 2 bytes, which makes
    // the three bytes of "010203" too long.
    makeTable(db, "V", {{"B", engine::dbByte}, {"I", engine::dbInteger}, {"C", engine::dbCurrency}, {"S", engine::dbSingle},
                        {"D", engine::dbDate}, {"Y", engine::dbBoolean}, {"X", engine::dbBinary, 2}, {"M", engine::dbMemo}});
    engine::Fields f = db.GetTableDefs().Item("V").GetFields();
    struct Case {
        const char* field;
        const char* text;
        bool quoted;
        Value expected;  // Null with error != 0 means a refusal
        int error;
    };
    const Case cases[] = {
        {"B", " 255 ", false, Value::byte(255), 0},
        {"B", "256", false, Value(), 3421},
        {"B", "-1", false, Value(), 3421},
        {"I", "+12", false, Value::integer(12), 0},
        {"I", "1.0", false, Value(), 3421},
        {"C", "12.3456", false, Value::currency({123456}), 0},
        {"C", "1e300", false, Value(), 3421},
        {"S", "3.5", false, Value::single(3.5f), 0},
        {"S", "1e39", false, Value(), 3421},
        {"D", "2024-03-05T08:30", false, Value::date({2024, 3, 5, 8, 30, 0}), 0},
        {"D", "05/03/2024", false, Value(), 3421},
        {"Y", "yes", false, Value::boolean(true), 0},
        {"Y", "-1", false, Value::boolean(true), 0},
        {"Y", "FALSE", false, Value::boolean(false), 0},
        {"X", "0xA0ff", false, Value::binary({0xa0, 0xff}), 0},
        {"X", "010203", false, Value(), 3163},
        {"M", "", true, Value(), 3315},  // AllowZeroLength is False
        {"M", "", false, Value(), 0},
        {"I", "", true, Value(), 0},
    };
    for (const Case& c : cases) {
        try {
            const Value v = csv::readValue({c.text, c.quoted}, csv::FieldRules::of(f.Item(c.field)));
            // Reached only when readValue returned a value, so a case that expects a refusal fails
            // here. An unexpected refusal fails in the handler, where the number is compared with
            // 0.
            EXPECT_EQ(c.error, 0) << c.field << " " << c.text;
            EXPECT_TRUE(v == c.expected) << c.field << " " << c.text << " read as " << v.asText();
        } catch (const engine::Error& e) {
            EXPECT_EQ(e.number(), c.error) << c.field << " " << c.text << ": " << e.description();
        }
    }
    db.Close();
}

TEST(CsvTool, PrintsAndAppendsCsv) {
    TempDir dir;
    const std::string f = dir.file("d.mdb");
    {
        // The block closes the database before the tool, a separate process, opens the same file.
        engine::Database db = create(f);
        makeMixed(db, "T");
        runLines(db, kMixedRows);
        db.Close();
    }
    const std::string out = dir.file("out.csv"), err = dir.file("err");
    // Runs the tool through the shell and returns its exit code. Standard output and standard
    // error go to two files that each run overwrites, so they must be read before the next call.
    // Paths are put in single quotes, so they must not contain one.
    auto tool = [&](const std::string& args) {
        const int rc = std::system((std::string("'") + TW_SQL_TOOL + "' " + args + " > '" + out + "' 2> '" + err + "'").c_str());
        return WEXITSTATUS(rc);
    };
    ASSERT_EQ(tool("--csv '" + f + "' 'SELECT * FROM T ORDER BY ID'"), 0) << readAll(err);
    EXPECT_EQ(readAll(out), kMixedCsv);
    const std::string in = dir.file("in.csv");
    std::ofstream(in) << "ID,NOTE\n20,new\n21,\"\"\n";
    ASSERT_EQ(tool("--append-csv '" + f + "' T '" + in + "'"), 0) << readAll(err);
    // The row count is printed to standard error, apart from the CSV on standard output.
    EXPECT_EQ(readAll(err), "2 rows appended to T\n");
    std::ofstream(in) << "ID,NOTE\n22,new\n21,again\n";
    EXPECT_EQ(tool("--append-csv '" + f + "' T '" + in + "'"), 1);
    const std::string refused = "error 3022: " + in + " line 3: ";
    EXPECT_EQ(readAll(err).substr(0, refused.size()), refused);
    ASSERT_EQ(tool("--csv '" + f + "' 'SELECT ID, NOTE FROM T WHERE ID > 19'"), 0);
    // Row 22 is missing, so the refused run kept nothing. The quoted empty NOTE of row 21 is still
    // a zero-length text after passing through the tool both ways.
    EXPECT_EQ(readAll(out), "ID,NOTE\r\n20,new\r\n21,\"\"\r\n");
}
