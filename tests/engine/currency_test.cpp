// Currency is exact: every legal amount is stored and read back as written, and sums,
// differences and products by whole numbers keep their four decimals. Columns of earlier versions
// (amounts stored as Doubles) still read and take new rows.

#include <string>
#include <vector>

#include "engine/dynaset.h"
#include "support.h"

using namespace engine;
using testsupport::TempDir;

namespace {

class CurrencyTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("money.mdb");
    Database db;

    void SetUp() override {
        db = testsupport::create(path);
        db.Execute("CREATE TABLE R (ID LONG, A CURRENCY, B CURRENCY, C CURRENCY)", dbFailOnError);
    }

    // The workspace keeps what is open: a test that leaves its file open leaves it to the next.
    void TearDown() override { db.Close(); }

    Value value(const std::string& sql) {
        Recordset rs = db.OpenRecordset(sql);
        EXPECT_FALSE(rs.Eof()) << sql;
        Value v = rs.Eof() ? Value() : rs.GetValue(0);
        rs.Close();
        return v;
    }
};

struct Amount {
    std::string literal;
    std::int64_t scaled;
    std::string text;
};

TEST_F(CurrencyTest, EveryLegalAmountRoundTripsExactly) {
    const std::vector<Amount> cases = {
        {"922337203685477.5807", INT64_MAX, "922337203685477.5807"},
        {"-922337203685477.5808", INT64_MIN, "-922337203685477.5808"},
        {"0.0001", 1, "0.0001"},
        {"-0.0001", -1, "-0.0001"},
        {"12.25", 122500, "12.25"},
        {"12", 120000, "12"},
        {"0.00005", 1, "0.0001"},
        {"1e3", 10000000, "1000"},
        {"0.1 * 3", 3000, "0.3"},
        {"CCur(2.5)", 25000, "2.5"},
        {"'7.125'", 71250, "7.125"},
    };
    int id = 0;
    for (const Amount& c : cases) {
        SCOPED_TRACE(c.literal);
        ++id;
        db.Execute("INSERT INTO R (ID, A) VALUES (" + std::to_string(id) + ", " + c.literal + ")", dbFailOnError);
        const Value v = value("SELECT A FROM R WHERE ID = " + std::to_string(id));
        ASSERT_EQ(v.kind(), Value::Kind::Currency);
        EXPECT_EQ(v.asInt64(), c.scaled);
        EXPECT_EQ(v.asText(), c.text);
        // The table read whole shows the same, and an UPDATE to it stores the same.
        EXPECT_EQ(value("SELECT * FROM R WHERE ID = " + std::to_string(id)).kind(), Value::Kind::Long);
        db.Execute("UPDATE R SET B = " + c.literal + " WHERE ID = " + std::to_string(id), dbFailOnError);
        EXPECT_EQ(value("SELECT B FROM R WHERE ID = " + std::to_string(id)).asInt64(), c.scaled);
    }
    // Other SQLite tools see the ten-thousandths as whole numbers.
    EXPECT_EQ(testsupport::shell(path, "SELECT A FROM R WHERE ID IN (1, 5) ORDER BY ID;"), "9223372036854775807\n122500");
    EXPECT_EQ(testsupport::shell(path, "PRAGMA integrity_check;"), "ok");
}

TEST_F(CurrencyTest, AmountsBeyondTheRangeOrNoAmountAreRefusedNamingTheField) {
    for (const std::string& bad : {std::string("922337203685477.5808"), std::string("-922337203685477.5809"), std::string("1e20"),
                                   std::string("'twelve'")}) {
        SCOPED_TRACE(bad);
        try {
            db.Execute("INSERT INTO R (ID, A) VALUES (1, " + bad + ")", dbFailOnError);
            ADD_FAILURE() << "stored";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), err::ConversionError);
            EXPECT_NE(e.description().find("'A'"), std::string::npos) << e.description();
        }
    }
    EXPECT_EQ(value("SELECT Count(*) FROM R").asText(), "0");
}

struct Worked {
    std::string expression;  ///< stored into C
    std::string text;        ///< C read back
};

TEST_F(CurrencyTest, SumsDifferencesAndProductsByWholeNumbersKeepTheirFourDecimals) {
    db.Execute("INSERT INTO R (ID, A, B) VALUES (1, 922337203685477.5807, 0.0001)", dbFailOnError);
    db.Execute("INSERT INTO R (ID, A, B) VALUES (2, 307445734561825.8602, 0.1)", dbFailOnError);
    const std::vector<Worked> cases = {
        {"A - B", "922337203685477.5806"},
        {"A - B - B", "922337203685477.5805"},
        {"-A + B", "-922337203685477.5806"},
        {"B + B + B", "0.0003"},
        {"(A - B) - (A - B - B)", "0.0001"},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.expression);
        db.Execute("UPDATE R SET C = " + c.expression + " WHERE ID = 1", dbFailOnError);
        EXPECT_EQ(value("SELECT C FROM R WHERE ID = 1").asText(), c.text);
    }
    db.Execute("UPDATE R SET C = A * 3 WHERE ID = 2", dbFailOnError);
    EXPECT_EQ(value("SELECT C FROM R WHERE ID = 2").asText(), "922337203685477.5806");
    db.Execute("UPDATE R SET C = 3 * B WHERE ID = 2", dbFailOnError);
    EXPECT_EQ(value("SELECT C FROM R WHERE ID = 2").asText(), "0.3");
    // Ten rows of 0.1 sum to exactly 1; a sum is kept exact into another Currency field.
    for (int i = 3; i < 13; ++i) db.Execute("INSERT INTO R (ID, B) VALUES (" + std::to_string(i) + ", 0.1)", dbFailOnError);
    db.Execute("CREATE TABLE TOTALS (T CURRENCY, N DOUBLE)", dbFailOnError);
    db.Execute("INSERT INTO TOTALS (T, N) SELECT Sum(B), Sum(B) FROM R WHERE ID > 2", dbFailOnError);
    EXPECT_EQ(value("SELECT T FROM TOTALS").asText(), "1");
    EXPECT_EQ(value("SELECT N FROM TOTALS").asDouble(), 1.0);
    EXPECT_EQ(value("SELECT Max(A) FROM R").asDouble(), 922337203685477.5807);
    // In expressions an amount is a number: compared, formatted and joined to text as one.
    EXPECT_EQ(value("SELECT Count(*) FROM R WHERE B > 0.05 AND B < 0.2").asText(), "11");
    EXPECT_EQ(value("SELECT B & '' FROM R WHERE ID = 2").asText(), "0.1");
    EXPECT_EQ(value("SELECT Format(B, '0.00') FROM R WHERE ID = 2").asText(), "0.10");
    EXPECT_EQ(value("SELECT ID FROM R WHERE B = 0.0001").asText(), "1");
    // A Currency field read by a subquery is still an amount.
    EXPECT_EQ(value("SELECT Count(*) FROM R WHERE ID IN (1, 2) AND B <= (SELECT B FROM R WHERE ID = 2)").asText(), "2");
    EXPECT_EQ(value("SELECT Count(*) FROM R WHERE 0.1 IN (SELECT B FROM R WHERE ID = 2)").asText(), "12");
    EXPECT_EQ(value("SELECT (SELECT B FROM R WHERE ID = 2) * 2 FROM R WHERE ID = 1").asDouble(), 0.2);
    // A UNION of a Currency field and plain numbers keeps one unit in its column.
    EXPECT_EQ(value("SELECT Sum(X) FROM (SELECT B AS X FROM R WHERE ID = 2 UNION ALL SELECT 5 FROM R WHERE ID = 1) AS U").asDouble(), 5.1);
    EXPECT_EQ(value("SELECT X FROM (SELECT 5 AS X FROM R WHERE ID = 1 UNION ALL SELECT B FROM R WHERE ID = 2) AS U ORDER BY X").asDouble(), 0.1);
}

// The viewer's grid writes what the operator types through a dynaset.
TEST_F(CurrencyTest, TheGridStoresTypedAmountsExactly) {
    db.Execute("INSERT INTO R (ID, A) VALUES (1, 1)", dbFailOnError);
    Dynaset grid(db, "SELECT ID, A FROM R");
    grid.fetchAll();
    grid.setValue(0, 1, Value::text("922337203685477.5807"));
    EXPECT_EQ(value("SELECT A FROM R WHERE ID = 1").asInt64(), INT64_MAX);
    grid.setValue(0, 1, Value::dbl(0.1 * 3));
    EXPECT_EQ(value("SELECT A FROM R WHERE ID = 1").asText(), "0.3");
    grid.appendRow({Value::longInt(2), Value::text("-0.0001")}, {true, true});
    EXPECT_EQ(value("SELECT A FROM R WHERE ID = 2").asInt64(), -1);
    EXPECT_EQ(grid.row(1)[1].asText(), "-0.0001");
    EXPECT_JET_ERROR(grid.setValue(0, 1, Value::text("much")), err::ConversionError);
    EXPECT_EQ(value("SELECT A FROM R WHERE ID = 1").asText(), "0.3");
}

// A Currency column as earlier versions made it: amounts stored as Doubles (whole ones as
// integers), the ends of the range as the nearest Double just past them.
TEST_F(CurrencyTest, ColumnsOfEarlierVersionsStillReadAndTakeRows) {
    db.Close();
    testsupport::shell(path,
                       "CREATE TABLE OLD (\"ID\" INTEGER, \"VAL\" CURRENCY CHECK(typeof(ifnull(\"VAL\",0)) BETWEEN 'integer' AND 'real' "
                       "AND ifnull(\"VAL\",0) BETWEEN -922337203685477.5808 AND 922337203685477.5807));"
                       "INSERT INTO MSysObjects (Name, Type) VALUES ('OLD', 1);"
                       "INSERT INTO MSysFields (TableName, FieldName, Type, Size, Attributes, AllowZeroLength, ValidationText) VALUES "
                       "('OLD', 'ID', 4, 4, 1, 0, ''), ('OLD', 'VAL', 5, 8, 1, 0, '');"
                       "INSERT INTO OLD VALUES (1, 12.25), (2, 12), (3, 922337203685477.5807), (4, -0.1);");
    db = testsupport::ws().OpenDatabase(path);
    EXPECT_EQ(db.GetTableDefs().Item("OLD").GetFields().Item("VAL").Type(), dbCurrency);
    const std::vector<std::string> expected = {"12.25", "12", "922337203685477.5807", "-0.1"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(value("SELECT VAL FROM OLD WHERE ID = " + std::to_string(i + 1)).asText(), expected[i]);
    EXPECT_EQ(value("SELECT Sum(VAL) FROM OLD WHERE ID <> 3").asDouble(), 24.15);

    db.Execute("INSERT INTO OLD (ID, VAL) VALUES (5, 1.5)", dbFailOnError);
    db.Execute("UPDATE OLD SET VAL = VAL * 2 WHERE ID = 5", dbFailOnError);
    EXPECT_EQ(value("SELECT VAL FROM OLD WHERE ID = 5").asText(), "3");
    // Copied into a table made now, the amounts become its ten-thousandths.
    db.Execute("CREATE TABLE NEW (ID LONG, VAL CURRENCY)", dbFailOnError);
    db.Execute("INSERT INTO NEW SELECT * FROM OLD", dbFailOnError);
    EXPECT_EQ(testsupport::shell(path, "SELECT VAL FROM NEW ORDER BY ID;"), "122500\n120000\n9223372036854775807\n-1000\n30000");
    EXPECT_EQ(value("SELECT VAL FROM NEW WHERE ID = 3").asText(), "922337203685477.5807");
}

}  // namespace
