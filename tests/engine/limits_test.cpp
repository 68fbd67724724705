// Statements at and past the engine's limits: deep nesting, long chains, numbers that do not fit,
// dates outside Jet's years and texts too large to build. Each answers with its rows or with
// Jet's error number, quickly, and the file stays as it was.

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "support.h"

using namespace engine;
using testsupport::TempDir;

namespace {

// Room for all n copies is reserved at once, so the appends do not reallocate. Zero gives an empty
// text. A negative n must not be passed, since the cast to size_t would turn it into an enormous
// reserve.
std::string repeat(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Writes n terms with n - 1 operators between them: joined("1", "+", 3) gives "1+1+1". The first
// term stands outside the loop, so an n below 1 still gives one term.
std::string joined(const std::string& term, const std::string& op, int n) {
    std::string r = term;
    for (int i = 1; i < n; ++i) r += op + term;
    return r;
}

// Compares SITE with the n numbers from 0 to n - 1: orChain(3) gives "SITE = 0 OR SITE = 1 OR SITE
// = 2". Of the two rows in SITES, site 1 matches from n = 2 on, and site 70000 needs n above
// 70000.
std::string orChain(int n) {
    std::string r = "SITE = 0";
    for (int i = 1; i < n; ++i) r += " OR SITE = " + std::to_string(i);
    return r;
}

// Gives each test a new file with two rows in SITES and one in R12. The expected counts, sums and
// dates below rest on exactly these rows, so a row added here changes the answers.
class Limits : public ::testing::Test {
protected:
    // The order of the members matters: path is made from dir, so dir has to come first, and db,
    // declared last, is destroyed before the directory that holds its file.
    TempDir dir;
    std::string path = dir.file("limits.mdb");
    Database db;

    void SetUp() override {
        db = testsupport::create(path);
        db.Execute("CREATE TABLE SITES (SITE LONG, NAME TEXT(40), LASTDATE DATETIME)", dbFailOnError);
        db.Execute("CREATE TABLE R12 (SITE LONG, DEPTH DOUBLE)", dbFailOnError);
        db.Execute("INSERT INTO SITES VALUES (1, 'North', #3/4/1999 10:30:00#)", dbFailOnError);
        // This date is the last day of the year 9999, so adding a single day to it already leaves
        // the range of dates.
        db.Execute("INSERT INTO SITES VALUES (70000, 'South', #12/31/9999#)", dbFailOnError);
        // 1e20 lies past the largest 64-bit integer, about 9.2e18, so whole-number work on DEPTH
        // has to end in an overflow.
        db.Execute("INSERT INTO R12 VALUES (1, 1e20)", dbFailOnError);
    }

    /// The first value of the first row, as text.
    std::string first(const std::string& sql) {
        Recordset rs = db.OpenRecordset(sql);
        // An empty result reads as "<no rows>", which keeps it apart from a row whose first value
        // is an empty text.
        std::string v = rs.Eof() ? "<no rows>" : rs.GetValue(0).asText();
        rs.Close();
        return v;
    }
};

struct Refusal {
    std::string sql;
    int number;
};

// An error may come while the statement is opened or only when a row is computed, so each result
// is read to its end. Any case that gets there without an error is a failure.
TEST_F(Limits, StatementsPastTheLimitsRaiseJetsErrorQuickly) {
    const std::string sites = " FROM SITES";
    const std::vector<Refusal> cases = {
        // Nesting past what the parser takes, and a chain longer than SQLite's expression depth.
        {"SELECT " + repeat("(", 5000) + "1" + repeat(")", 5000) + sites, err::QueryTooComplex},
        {"SELECT " + joined("1", "+", 10000) + sites, err::QueryTooComplex},
        {"SELECT * FROM SITES WHERE " + repeat("NOT ", 20000) + "SITE = 1", err::QueryTooComplex},
        {"SELECT " + repeat("-", 20000) + "1" + sites, err::QueryTooComplex},
        {"SELECT " + repeat("Abs(", 5000) + "1" + repeat(")", 5000) + sites, err::QueryTooComplex},
        {"SELECT * FROM SITES WHERE SITE IN " + repeat("(SELECT SITE FROM SITES WHERE SITE IN ", 200) + "(1)" + repeat(")", 200),
         err::QueryTooComplex},
        {"SELECT SITE FROM SITES" + repeat(" UNION SELECT SITE FROM SITES", 300), err::QueryTooComplex},
        {"SELECT Count(*) FROM SITES WHERE " + orChain(1000000), err::QueryTooComplex},
        {"SELECT * FROM SITES WHERE SITE = " + joined("1", "*", 40002), err::QueryTooComplex},
        // A name that is no field (a parameter) or a text in a sum breaks the chain: each term
        // then wraps the sum so far.
        {"SELECT " + joined("1", "+", 5000) + "+ P1 +" + joined("1", "+", 12000) + " FROM SITES", err::QueryTooComplex},
        {"SELECT " + joined("NAME", " + ", 3000) + " + 1 FROM SITES", err::QueryTooComplex},
        // Integer division and Mod work on Longs.
        {"SELECT -9223372036854775808 \\ -1" + sites, err::Overflow},
        {"SELECT -9223372036854775808 Mod -1" + sites, err::Overflow},
        {"SELECT DEPTH \\ -1 FROM R12", err::Overflow},
        {"SELECT DEPTH Mod 7 FROM R12", err::Overflow},
        {"SELECT 1e20 \\ 3" + sites, err::Overflow},
        {"SELECT -2147483648 \\ -1" + sites, err::Overflow},
        {"SELECT CLng(DEPTH) FROM R12", err::Overflow},
        {"SELECT CInt(-1e300)" + sites, err::Overflow},
        // Numbers in the text.
        {"SELECT TOP 99999999999999999999 *" + sites, 3141},
        {"SELECT TOP 99999999999999999999 PERCENT * FROM SITES ORDER BY SITE", 3141},
        {"SELECT SITE FROM SITES ORDER BY 12345678901234567890123", 3138},
        {"SELECT SITE FROM SITES ORDER BY 2", 3138},
        {"SELECT * FROM SITES WHERE SITE BETWEEN 1e999 AND 2", err::Overflow},
        {"SELECT -1e999" + sites, err::Overflow},
        // Dates and functions out of range.
        {"SELECT DateAdd('d', 1e300, LASTDATE)" + sites, err::Overflow},
        {"SELECT DateAdd('yyyy', 1, #12/31/9999#)" + sites, err::InvalidProcedureCall},
        {"SELECT DateAdd('d', 1, LASTDATE) FROM SITES WHERE SITE = 70000", err::InvalidProcedureCall},
        {"SELECT DateAdd('h', -24, #1/1/100#)" + sites, err::InvalidProcedureCall},
        {"SELECT DateAdd('m', 2000000000, LASTDATE)" + sites, err::InvalidProcedureCall},
        {"SELECT DateSerial(1e300, 1, 1)" + sites, err::Overflow},
        {"SELECT DateSerial(10000, 1, 1)" + sites, err::InvalidProcedureCall},
        {"SELECT DateSerial(2000, 2000000000, 1)" + sites, err::InvalidProcedureCall},
        {"SELECT TimeSerial(0, 0, 1e300)" + sites, err::Overflow},
        {"SELECT TimeSerial(2000000000, 0, 0)" + sites, err::InvalidProcedureCall},
        {"SELECT Hex(1e300)" + sites, err::Overflow},
        {"SELECT Oct(-1e300)" + sites, err::Overflow},
        {"SELECT Space(1e300)" + sites, err::Overflow},
        {"SELECT Space(-1)" + sites, err::InvalidProcedureCall},
        {"SELECT String(1e300, 'x')" + sites, err::Overflow},
        {"SELECT String(3, 1e300)" + sites, err::Overflow},
        {"SELECT Weekday(LASTDATE, 1e300)" + sites, err::Overflow},
        {"SELECT Weekday(LASTDATE, 8)" + sites, err::InvalidProcedureCall},
        {"SELECT Left(NAME, 9223372036854775807)" + sites, err::Overflow},
        {"SELECT Chr(1e300)" + sites, err::Overflow},
        // Texts too large to build are refused before they are built.
        {"SELECT Len(Space(999999999))" + sites, err::OutOfMemory},
        {"SELECT Len(String(2e9, 'x'))" + sites, err::OutOfMemory},
        {"SELECT Len(String(40000000, 'é'))" + sites, err::OutOfMemory},
        {"SELECT Format(1, String(100000000, '0'))" + sites, err::OutOfMemory},
    };
    for (const Refusal& c : cases) {
        // Some statements run to megabytes, such as the chain of a million comparisons, so a
        // failure shows just the first 120 characters.
        SCOPED_TRACE(c.sql.substr(0, 120));
        // The statements were all built with the list above, so the time measured is the engine's
        // and not that of making the text.
        const auto start = std::chrono::steady_clock::now();
        try {
            Recordset rs = db.OpenRecordset(c.sql);
            // Reading the value makes the engine hand over the row's result, and going on to the
            // end reaches an error that a later row raises.
            while (!rs.Eof()) {
                (void)rs.GetValue(0).asText();
                rs.MoveNext();
            }
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // The catch takes the engine's own Error. An exception of another type would leave the
            // loop and fail the test.
            EXPECT_EQ(e.number(), c.number) << e.description();
            EXPECT_FALSE(e.description().empty());
        }
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    }
    // After all the refusals the same connection must still answer, and both rows must still be
    // there.
    EXPECT_EQ(first("SELECT Count(*) FROM SITES"), "2");
}

// These statements write, so the error number is half of the check. The other half is the state of
// the tables after the loop, which must be that of SetUp.
TEST_F(Limits, ActionStatementsAndDefinitionsPastTheLimitsChangeNothing) {
    const std::vector<Refusal> cases = {
        {"CREATE TABLE T (A TEXT(99999999999999999999))", 3292},
        {"UPDATE SITES SET SITE = SITE \\ 1 + 1e20 \\ 1", err::Overflow},
        {"UPDATE SITES SET LASTDATE = DateAdd('yyyy', 9000, LASTDATE)", err::InvalidProcedureCall},
        {"INSERT INTO SITES (SITE, NAME) VALUES (5, Space(1e300))", err::Overflow},
        {"DELETE FROM SITES WHERE " + repeat("(", 3000) + "SITE = 1" + repeat(")", 3000), err::QueryTooComplex},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        try {
            db.Execute(c.sql, dbFailOnError);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.number) << e.description();
        }
    }
    EXPECT_EQ(first("SELECT Count(*) FROM SITES"), "2");
    // 1 + 70000 is 70001, so an UPDATE that had changed a number before it failed would show here,
    // as an added or deleted row would in the count.
    EXPECT_EQ(first("SELECT Sum(SITE) FROM SITES"), "70001");
    EXPECT_EQ(first("SELECT LASTDATE FROM SITES WHERE SITE = 1"), "1999-03-04 10:30:00");
    // The file is opened a second time and must list as many tables as this connection does, so a
    // table T left in just one of the two views is noticed.
    EXPECT_EQ(db.GetTableDefs().Count(), testsupport::ws().OpenDatabase(path).GetTableDefs().Count());
}

// The expected value is written as first() returns it, as text: a true comparison is "-1" and a
// date has the form "1999-03-04 10:30:00".
struct Answer {
    std::string sql;
    std::string value;
};

TEST_F(Limits, StatementsAtTheLimitsStillRun) {
    // Holding the result to site 1 gives a single row with a known NAME of five letters and a date
    // to which days can still be added.
    const std::string sites = " FROM SITES WHERE SITE = 1";
    const std::vector<Answer> cases = {
        {"SELECT " + repeat("(", 95) + "7" + repeat(")", 95) + sites, "7"},
        {"SELECT Count(*) FROM SITES WHERE " + orChain(20000), "1"},
        {"SELECT Count(*) FROM SITES WHERE SITE IN (" + joined("7", ", ", 200000) + ", 1)", "1"},
        {"SELECT Count(*) FROM SITES WHERE NOT (" + orChain(5000) + ")", "1"},
        {"SELECT Count(*) FROM SITES WHERE SITE > 0 AND " + joined("NAME <> 'x'", " AND ", 3000), "2"},
        {"SELECT Len(" + joined("NAME", " & ", 3000) + ")" + sites, "15000"},
        {"SELECT " + joined("SITE", " + ", 900) + sites, "900"},
        {"SELECT 1 - 2 - 3 * 2 * 2 + 10" + sites, "-3"},
        {"SELECT 2147483647 \\ 1" + sites, "2147483647"},
        {"SELECT -2147483648 \\ 1" + sites, "-2147483648"},
        {"SELECT -2147483648 Mod -1" + sites, "0"},
        {"SELECT 7.5 \\ 2" + sites, "4"},
        {"SELECT CLng(2147483647.4)" + sites, "2147483647"},
        {"SELECT Hex(-1) & ' ' & Oct(8) & ' ' & Hex(2147483647)" + sites, "FFFFFFFF 10 7FFFFFFF"},
        {"SELECT DateAdd('yyyy', 1, #12/31/9998#)" + sites, "9999-12-31 00:00:00"},
        {"SELECT DateAdd('d', -1, #1/2/100#)" + sites, "0100-01-01 00:00:00"},
        {"SELECT DateAdd('d', 1, LASTDATE)" + sites, "1999-03-05 10:30:00"},
        {"SELECT DateSerial(9999, 12, 31)" + sites, "9999-12-31 00:00:00"},
        {"SELECT TimeSerial(23, 59, 59)" + sites, "1899-12-30 23:59:59"},
        {"SELECT Weekday(#1/2/2000#, 0) & Weekday(#1/2/2000#, 2)" + sites, "17"},
        {"SELECT Len(Space(1000000))" + sites, "1000000"},
        {"SELECT Len(String(3, 'é'))" + sites, "3"},
        {"SELECT Len(Format(1, String(1000000, '0')))" + sites, "1000000"},
        {"SELECT Len(Format(1234567, '#,' & String(1000000, '0')))" + sites, "1333333"},
        {"SELECT Format(0.5, '0.' & String(2000, '0')) = '0.5' & String(1999, '0')" + sites, "-1"},
        {"SELECT 1e-999 + 1" + sites, "1"},
        {"SELECT TOP 9223372036854775807 SITE FROM SITES ORDER BY SITE", "1"},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 120));
        const auto start = std::chrono::steady_clock::now();
        try {
            // An error is caught and reported for its own case, so that the cases after it still
            // run.
            EXPECT_EQ(first(c.sql), c.value);
        } catch (const Error& e) {
            ADD_FAILURE() << e.number() << ": " << e.description();
        }
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    }
}

// A stored query is read from the file and runs through the same parser and the same bounds as
// typed text: one written deep by another tool fails cleanly when it is opened.
TEST_F(Limits, AStoredQueryPastTheLimitsFailsWhenOpened) {
    // The connection is closed before the shell writes to the file and opened again afterwards, so
    // the query is read from the file and not from anything held in memory.
    db.Close();
    const std::string deep = "SELECT " + repeat("(", 3000) + "1" + repeat(")", 3000) + " FROM SITES";
    // The statement goes between single quotes in the shell's SQL, which works because its text
    // has no single quote of its own.
    testsupport::shell(path, "INSERT INTO MSysQueries (Name, SQL) VALUES ('qDeep', '" + deep + "');");
    db = testsupport::ws().OpenDatabase(path);
    // Reading the text back first proves that the deep query was stored whole and can be listed,
    // so the errors below come from opening it.
    ASSERT_EQ(db.GetQueryDefs().Item("qDeep").SQL(), deep);
    // The query is reached both by its bare name and as the source of another SELECT, and both
    // ways must meet the same limit.
    for (const std::string& sql : {std::string("qDeep"), std::string("SELECT * FROM qDeep")}) {
        try {
            db.OpenRecordset(sql);
            ADD_FAILURE() << "no error for " << sql;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), err::QueryTooComplex) << e.description();
        }
    }
    EXPECT_EQ(first("SELECT Count(*) FROM SITES"), "2");
}

}  // namespace

namespace {

TEST(Values, WholeNumbersOfDoublesBeyondSixtyFourBitsOverflow) {
    // The largest 64-bit integer is about 9.223e18, so 9.3e18 is just too large while 9.2e18 below
    // still fits. NaN compares false with any bound, so a plain test for too large or too small
    // would let it pass.
    for (double d : {1e300, -1e19, 9.3e18, std::nan("")}) {
        SCOPED_TRACE(d);
        EXPECT_JET_ERROR((void)Value::dbl(d).asInt64(), err::Overflow);
    }
    EXPECT_JET_ERROR((void)Value::text("1e30").asInt64(), err::Overflow);
    EXPECT_EQ(Value::dbl(9.2e18).asInt64(), 9200000000000000000LL);
    // A half is rounded away from zero: cutting off the fraction, or rounding to the even
    // neighbour, would give -2.
    EXPECT_EQ(Value::dbl(-2.5).asInt64(), -3);
    EXPECT_EQ(Value::text("42").asInt64(), 42);
}

}  // namespace
