// The Jet dialect run for real: each statement is translated, executed on SQLite tables laid
// out as the engine lays them out, and its rows (or error number) compared.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "engine/error.h"
#include "engine/sql/text_order.h"
#include "engine/sql/translate.h"

using engine::sql::Catalog;
using engine::sql::Kind;
using engine::sql::TableInfo;

namespace {

// Field type numbers placed in the catalog entries below. They are the ones the schema tests print
// for real tables: 4 for a Long field, 5 for Currency, 10 for Text. The translator learns a
// column's type from these entries, so they must agree with the columns declared in kSetup.
constexpr int kLong = 4, kCurrency = 5, kDouble = 7, kDate = 8, kText = 10, kBoolean = 1;

// The data file (main) and a linked file attached as LNK. LNK also holds tables the data file
// lacks (R12, SITES2) so that a statement leaking past `main` would visibly act on them.
const char* kSetup = R"(
ATTACH ':memory:' AS LNK;
CREATE TABLE main."SITES" ("SITE" INTEGER, "NAME" VARCHAR(50) COLLATE NOCASE, "FROM" VARCHAR(50) COLLATE NOCASE,
                           "FARM" VARCHAR(50) COLLATE NOCASE, "CRNTDATE" DATETIME, "ACTIVE" BOOLEAN);
INSERT INTO main."SITES" VALUES (1, 'Alpha', 'North', 'Oak', '2000-01-02 00:00:00', -1),
                                (2, 'beta', 'South', 'Elm', '1999-12-31 13:45:00', 0),
                                (12, 'Gamma', 'East', 'oak', NULL, -1),
                                (7, NULL, 'West', 'Pine', '2001-06-15 00:00:00', 0);
CREATE TABLE main."SITESTEMP" ("SITE" INTEGER, "NAME" VARCHAR(50) COLLATE NOCASE, "FROM" VARCHAR(50) COLLATE NOCASE,
                               "FARM" VARCHAR(50) COLLATE NOCASE, "CRNTDATE" DATETIME, "ACTIVE" BOOLEAN);
INSERT INTO main."SITESTEMP" VALUES (12, 'Gamma2', 'E2', 'Birch', '2002-02-02 00:00:00', 0),
                                    (13, 'Delta', 'N2', 'Ash', NULL, -1);
CREATE TABLE main."COPY" ("site" INTEGER, "name" VARCHAR(50) COLLATE NOCASE, "from" VARCHAR(50) COLLATE NOCASE,
                          "farm" VARCHAR(50) COLLATE NOCASE, "crntdate" DATETIME, "active" BOOLEAN);
CREATE TABLE main."NARROW" ("NAME" VARCHAR(50) COLLATE NOCASE, "SITE" INTEGER);
CREATE UNIQUE INDEX main."NARROW_SITE" ON "NARROW" ("SITE");
CREATE TABLE main."ONE" ("ID" INTEGER);
INSERT INTO main."ONE" VALUES (1);
CREATE TABLE LNK."ORDERS" ("ID" INTEGER, "SITE" INTEGER, "AMOUNT" REAL);
INSERT INTO LNK."ORDERS" VALUES (1, 1, 10.5), (2, 1, 4.5), (3, 2, 7), (4, 99, 1);
CREATE TABLE LNK."SITES2" ("SITE" INTEGER, "NAME" VARCHAR(50) COLLATE NOCASE, "FROM" VARCHAR(50) COLLATE NOCASE,
                           "FARM" VARCHAR(50) COLLATE NOCASE, "CRNTDATE" DATETIME, "ACTIVE" BOOLEAN);
INSERT INTO LNK."SITES2" VALUES (100, 'Linked', 'L', 'Lfarm', NULL, 0);
CREATE TABLE LNK."SITES" ("SITE" INTEGER);
INSERT INTO LNK."SITES" VALUES (500);
CREATE TABLE LNK."R12" ("X" INTEGER);
INSERT INTO LNK."R12" VALUES (1);
)";

// Stands in for the engine's knowledge of tables and stored queries. The translator asks it by Jet
// name and learns the schema, the SQLite name, the fields and their types. Entries must match
// kSetup by hand. The tables R12, SITES2 and SITES of the attached file are not listed under those
// names, so a statement that reaches them has bypassed this catalog.
class TestCatalog : public Catalog {
public:
    std::map<std::string, TableInfo> tables;  // key: upper-case Jet name
    // Keys must be in upper case here too, because findQuery converts the name it is given before
    // it looks.
    std::map<std::string, std::string> queries;

    TestCatalog() {
        const std::vector<std::string> siteFields{"SITE", "NAME", "FROM", "FARM", "CRNTDATE", "ACTIVE"};
        const std::vector<int> siteTypes{kLong, kText, kText, kText, kDate, kBoolean};
        add({"SITES", "main", "SITES", siteFields, siteTypes, {}});
        add({"SITESTEMP", "main", "SITESTEMP", siteFields, siteTypes, {}});
        // The Jet name Copy differs in case from the SQLite name COPY, and so do the field names
        // from those of SITES. This lets tests tell which spelling ends up in the target and which
        // in the SQL.
        add({"Copy", "main", "COPY", {"site", "name", "from", "farm", "crntdate", "active"}, siteTypes, {}});
        add({"NARROW", "main", "NARROW", {"NAME", "SITE"}, {kText, kLong}, {}});
        add({"ONE", "main", "ONE", {"ID"}, {kLong}, {}});
        add({"ORDERS", "LNK", "ORDERS", {"ID", "SITE", "AMOUNT"}, {kLong, kLong, kCurrency}, {}});
        // A linked table whose Jet name differs from its name in the attached file: LSITES has to
        // become SITES2 in schema LNK.
        add({"LSITES", "LNK", "SITES2", siteFields, siteTypes, {}});
        // A stored query used as a table. It keeps sites above 5, so a statement on BigSites sees
        // 7 and 12.
        queries["BIGSITES"] = "SELECT SITE, NAME FROM SITES WHERE SITE > 5";
    }
    // The key is taken from the name before the entry is moved into the map; after the move the
    // name could no longer be relied on. Adding a table under an existing name replaces the old
    // entry.
    void add(TableInfo t) {
        std::string key = upper(t.name);
        tables[key] = std::move(t);
    }
    static std::string upper(std::string_view s) {
        std::string r(s);
        // The detour through unsigned char is needed because toupper is undefined for negative
        // values, which a plain char holding a byte above 127 can have.
        for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return r;
    }
    // Returns a copy, or nothing for an unknown name. The translator turns that empty answer into
    // Jet's missing-table error, which is how a table that exists in the attached file alone comes
    // to be refused.
    std::optional<TableInfo> findTable(std::string_view name) override {
        auto it = tables.find(upper(name));
        if (it == tables.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> findQuery(std::string_view name) override {
        auto it = queries.find(upper(name));
        if (it == queries.end()) return std::nullopt;
        return it->second;
    }
    // Borrowed from Db, not owned. It must be set before a crosstab is translated, because the
    // column headings come from the data; translating other statements in these tests works with
    // it left null.
    sqlite3* db = nullptr;  ///< where a crosstab reads its headings
    // Called during translation, not afterwards. For a crosstab such as PIVOT FARM the translator
    // needs the distinct values first, since each one becomes a column of the SQL it writes. An
    // SQL Null is returned as an empty optional, so that it stays different from empty text.
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql) override {
        std::vector<std::vector<std::optional<std::string>>> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto& row = out.emplace_back();
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // SQLite owns this text and may release it at the next step, so it is copied into
                // a string at once.
                const auto* t = sqlite3_column_text(st, i);
                row.push_back(t ? std::optional<std::string>(reinterpret_cast<const char*>(t)) : std::nullopt);
            }
        }
        sqlite3_finalize(st);
        return out;
    }
};

// One SQLite connection in memory, filled with the tables of kSetup. The parameterized tests that
// execute SQL create their own, so a case that deletes or updates rows cannot affect the next and
// the cases can run in any order.
class Db {
public:
    Db() {
        sqlite3_open(":memory:", &db_);
        // SQLite functions belong to a connection, so the engine's own must be registered on this
        // one before translated SQL that calls them can be prepared.
        engine::sql::registerFunctions(db_);
        exec(kSetup);
    }
    // sqlite3_close refuses to close a connection that still has open statements, which is why
    // rows() finalizes its statement before it returns or throws.
    ~Db() { sqlite3_close(db_); }

    // Runs one or more statements and discards rows. A failure becomes a runtime_error that
    // carries the SQL, not an engine error, which lets run() tell a refusal by the translator from
    // SQL that SQLite rejects.
    void exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            // Copied first, because the message belongs to SQLite and is freed before the
            // exception is built.
            std::string m = msg ? msg : "?";
            sqlite3_free(msg);
            throw std::runtime_error(m + " in: " + sql);
        }
    }

    /// Rows as "a,b | c,d" with NULL for Null, so expectations read as one line.
    std::string rows(const std::string& sql, bool names = false) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        std::string out;
        // Column names are known once the statement is prepared, so this path does not step it. An
        // action statement would therefore not be carried out here.
        if (names) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) out += (i ? "," : "") + std::string(sqlite3_column_name(st, i));
            sqlite3_finalize(st);
            return out;
        }
        // Declared outside the loop because its last value is needed afterwards: SQLITE_DONE means
        // the rows ran out, and other values mean that the statement failed part of the way
        // through.
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!out.empty()) out += " | ";
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) out += ",";
                const auto* t = sqlite3_column_text(st, i);
                // Values are read as text whatever their type, so expectations show SQLite's own
                // spelling: a REAL 21 appears as 21.0 and an INTEGER 21 as 21. That difference
                // makes some expected values below depend on the column type.
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
        }
        // The message is taken before the statement is finalized, since it belongs to the latest
        // call on the connection. The exception is thrown after finalizing, so the statement is
        // not left open.
        std::string err = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        if (!err.empty()) throw std::runtime_error(err + " in: " + sql);
        return out;
    }

    // Lends the connection to the catalog; Db still owns and closes it, so it has to outlive the
    // translation that uses it.
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// What one run produced. On success error is 0. When the translator refuses the statement, sql and
// rows stay empty and the number and description come from its error.
struct Outcome {
    std::string rows;
    int error = 0;
    std::string description;
    std::string sql;
};

// Translates and runs one statement; for an action statement `check` (plain SQLite) gives the rows.
// A make-table gives the rows it would store.
Outcome run(Db& db, TestCatalog& cat, const std::string& jet, const std::string& check = "", bool failOnError = true) {
    Outcome o;
    // Set on each run so that a crosstab reads its headings from the same tables on which its SQL
    // is then executed.
    cat.db = db.handle();
    // Engine errors alone are turned into an outcome. If SQLite rejects the generated SQL, the
    // runtime_error passes through and fails the test, so a bad translation cannot be mistaken for
    // an expected Jet error.
    try {
        auto tr = engine::sql::translate(jet, cat, failOnError);
        o.sql = tr.sql;
        // For a make-table the SQL is the query that supplies the rows. It is run as a plain
        // select, and the new table itself is not created here. Empty SQL, as DROP TABLE gives,
        // means there is nothing for SQLite to execute.
        if (tr.kind == Kind::Select || tr.kind == Kind::MakeTable) o.rows = db.rows(tr.sql);
        else if (!tr.sql.empty()) db.exec(tr.sql);
        // The check query goes straight to SQLite without translation. It therefore shows the
        // stored data even if the translator would misread the same names.
        if (!check.empty()) o.rows = db.rows(check);
    } catch (const engine::Error& e) {
        o.error = e.number();
        o.description = e.description();
    }
    return o;
}

// ---- statements and their rows ----

struct StatementCase {
    // The text also supplies the name of the generated test, through NameAfter.
    const char* jet;
    const char* check;  ///< SQLite query run afterwards for action statements; "" for SELECT
    // Written in the form Db::rows gives, with commas between columns, bars between rows and NULL
    // for a missing value.
    const char* rows;
};

// Expected rows follow from kSetup, where SITE is 1, 2, 12 and 7. Their mean is 5.5 and the
// squared distances add up to 77, so Var is 77 / 3 = 25.67 and VarP is 77 / 4 = 19.25. TOP 25
// PERCENT of four rows is one row, but two rows share the value 0 and both are kept. Between
// accepts its bounds in either order, and site 2 counts because 13:45 is later than the 1:00 PM
// bound.
const StatementCase kStatements[] = {
    // the program's own statements
    {"SELECT [SITE],[NAME],[FROM],[FARM],[CRNTDATE] FROM SITES ORDER BY [FARM],[SITE]", "",
     "2,beta,South,Elm,1999-12-31 13:45:00 | 1,Alpha,North,Oak,2000-01-02 00:00:00 | 12,Gamma,East,oak,NULL | "
     "7,NULL,West,Pine,2001-06-15 00:00:00"},
    {"SELECT *  FROM SITES WHERE SITE = 7", "", "7,NULL,West,Pine,2001-06-15 00:00:00,0"},
    {"select * from [SITES] where [SITES].[SITE] = 1", "", "1,Alpha,North,Oak,2000-01-02 00:00:00,-1"},
    {"SELECT SITES!NAME FROM SITES WHERE SITES!SITE=2", "", "beta"},
    {"SELECT SITE FROM SITES ORDER BY SITE DESC", "", "12 | 7 | 2 | 1"},
    {"SELECT SITE FROM SITES ORDER BY NAME ASC", "", "7 | 1 | 2 | 12"},
    {"SELECT SITE FROM SITES ORDER BY NAME DESC;", "", "12 | 2 | 1 | 7"},
    {"DELETE * FROM SITES WHERE SITES.SITE=12", "SELECT SITE FROM SITES ORDER BY SITE", "1 | 2 | 7"},
    {"DELETE FROM SITES", "SELECT count(*) FROM SITES", "0"},
    {"DELETE SITES.* FROM SITES WHERE NAME Is Null", "SELECT SITE FROM SITES ORDER BY SITE", "1 | 2 | 12"},
    {"INSERT INTO SITES SELECT T.SITE,T.NAME,T.FROM,T.FARM,T.CRNTDATE FROM SITESTEMP as T WHERE T.SITE=12",
     "SELECT SITE, NAME, [FROM], FARM, CRNTDATE, ACTIVE FROM SITES WHERE SITE=12 ORDER BY NAME",
     "12,Gamma,East,oak,NULL,-1 | 12,Gamma2,E2,Birch,2002-02-02 00:00:00,NULL"},
    {"INSERT INTO NARROW SELECT T.SITE, T.NAME FROM SITESTEMP AS T", "SELECT NAME, SITE FROM NARROW ORDER BY SITE",
     "Gamma2,12 | Delta,13"},
    {"INSERT INTO Copy SELECT DISTINCTROW * FROM SITES  WHERE FARM = 'OAK'", "SELECT site, name FROM COPY ORDER BY site",
     "1,Alpha | 12,Gamma"},
    {"INSERT INTO Copy SELECT DISTINCTROW * FROM LSITES ", "SELECT site, name FROM COPY", "100,Linked"},
    {"INSERT INTO NARROW SELECT DISTINCTROW SITES.NAME, SITES.SITE FROM SITES INNER JOIN ORDERS ON SITES.SITE = ORDERS.SITE",
     "SELECT * FROM NARROW ORDER BY SITE", "Alpha,1 | beta,2"},
    {"INSERT INTO NARROW (SITE, NAME) VALUES (5, 'Five')", "SELECT * FROM NARROW", "Five,5"},
    {"INSERT INTO NARROW VALUES ('Six', 6)", "SELECT * FROM NARROW", "Six,6"},
    {"INSERT INTO SITES (SITE, CRNTDATE, ACTIVE) VALUES (40, #3/4/2005 2:05 PM#, True)",
     "SELECT SITE, CRNTDATE, ACTIVE FROM SITES WHERE SITE=40", "40,2005-03-04 14:05:00,-1"},
    {"UPDATE SITES SET NAME = 'New', FARM = FARM & '!' WHERE SITE = 2", "SELECT NAME, FARM FROM SITES WHERE SITE = 2",
     "New,Elm!"},
    {"UPDATE SITES SET ACTIVE = Not ACTIVE", "SELECT ACTIVE FROM SITES ORDER BY SITE", "0 | -1 | -1 | 0"},
    {"UPDATE SITES SET ACTIVE = (SITE > 5)", "SELECT ACTIVE FROM SITES ORDER BY SITE", "0 | 0 | -1 | -1"},
    {"UPDATE ORDERS SET AMOUNT = AMOUNT * 2 WHERE SITE = 1", "SELECT AMOUNT FROM LNK.ORDERS ORDER BY ID",
     "21.0 | 9.0 | 7.0 | 1.0"},
    // joins, grouping, TOP, DISTINCT, stored queries, subqueries
    {"SELECT S.NAME, O.AMOUNT FROM SITES AS S INNER JOIN ORDERS AS O ON S.SITE = O.SITE ORDER BY O.ID", "",
     "Alpha,10.5 | Alpha,4.5 | beta,7.0"},
    {"SELECT S.SITE, Count(O.ID) AS N FROM SITES S LEFT JOIN ORDERS O ON S.SITE = O.SITE GROUP BY S.SITE ORDER BY S.SITE",
     "", "1,2 | 2,1 | 7,0 | 12,0"},
    {"SELECT O.ID FROM SITES S RIGHT JOIN ORDERS O ON S.SITE = O.SITE WHERE S.SITE Is Null", "", "4"},
    {"SELECT S.NAME, O.ID, T.NAME FROM (SITES AS S INNER JOIN ORDERS AS O ON S.SITE = O.SITE) "
     "INNER JOIN SITESTEMP AS T ON T.SITE > O.SITE + 10 ORDER BY O.ID, T.NAME",
     "", "Alpha,1,Delta | Alpha,1,Gamma2 | Alpha,2,Delta | Alpha,2,Gamma2 | beta,3,Delta"},
    {"SELECT SITES.NAME FROM SITES, ORDERS WHERE SITES.SITE = ORDERS.SITE AND ORDERS.AMOUNT < 5", "", "Alpha"},
    {"SELECT SITE, Sum(AMOUNT) AS TOTAL FROM ORDERS GROUP BY SITE HAVING Sum(AMOUNT) > 5 ORDER BY SITE", "",
     "1,15.0 | 2,7.0"},
    {"SELECT DISTINCT FARM FROM SITES ORDER BY FARM", "", "Elm | Oak | Pine"},
    {"SELECT DISTINCTROW SITES.SITE FROM SITES INNER JOIN ORDERS ON SITES.SITE = ORDERS.SITE", "", "1 | 2"},
    {"SELECT TOP 2 SITE FROM SITES ORDER BY SITE DESC", "", "12 | 7"},
    {"SELECT * FROM BigSites ORDER BY SITE", "", "7,NULL | 12,Gamma"},
    {"SELECT SITE FROM SITES WHERE SITE IN (SELECT SITE FROM ORDERS) ORDER BY SITE", "", "1 | 2"},
    {"SELECT SITE FROM SITES WHERE Exists (SELECT * FROM ORDERS WHERE ORDERS.SITE = SITES.SITE AND AMOUNT > 5)", "",
     "1 | 2"},
    {"SELECT SITE FROM SITES UNION SELECT SITE FROM SITESTEMP ORDER BY SITE", "", "1 | 2 | 7 | 12 | 13"},
    {"SELECT Max(SITE), Min(NAME), First(FARM), Avg(SITE) FROM SITES", "", "12,Alpha,Oak,5.5"},
    {"SELECT SITE & ':' & NAME FROM SITES WHERE SITE < 3 ORDER BY 1", "", "1:Alpha | 2:beta"},
    {"DELETE SITES.* FROM SITES INNER JOIN ORDERS ON SITES.SITE = ORDERS.SITE WHERE ORDERS.AMOUNT > 5",
     "SELECT SITE FROM SITES ORDER BY SITE", "7 | 12"},
    // the fields the query designer writes before FROM delete whole rows, of the table they name
    {"DELETE SITES.NAME, SITES.FARM FROM SITES WHERE SITE = 12", "SELECT SITE FROM SITES ORDER BY SITE", "1 | 2 | 7"},
    {"DELETE [SITES]![NAME], SITE FROM SITES WHERE SITE > 2", "SELECT SITE FROM SITES ORDER BY SITE", "1 | 2"},
    {"DELETE S.NAME FROM SITES AS S INNER JOIN ORDERS ON S.SITE = ORDERS.SITE WHERE ORDERS.AMOUNT > 5",
     "SELECT SITE FROM SITES ORDER BY SITE", "7 | 12"},
    {"UPDATE SITES INNER JOIN SITESTEMP ON SITES.SITE = SITESTEMP.SITE SET SITES.NAME = SITESTEMP.NAME",
     "SELECT NAME FROM SITES WHERE SITE = 12", "Gamma2"},
    // comparisons of text ignore letter case, in columns and between literals
    {"SELECT SITE FROM SITES WHERE NAME = 'ALPHA' OR FARM = 'OAK' ORDER BY SITE", "", "1 | 12"},
    {"SELECT SITE FROM SITES WHERE UCase(NAME) = 'gamma'", "", "12"},
    {"SELECT SITE FROM SITES WHERE NAME > 'B' ORDER BY SITE", "", "2 | 12"},
    // dates compare as stored text against #...# literals
    {"SELECT SITE FROM SITES WHERE CRNTDATE > #1/1/2000# ORDER BY SITE", "", "1 | 7"},
    {"SELECT SITE FROM SITES WHERE CRNTDATE Between #12/31/2001# And #12/31/1999 1:00 PM# ORDER BY SITE", "",
     "1 | 2 | 7"},
    {"SELECT SITE FROM SITES WHERE Year(CRNTDATE) = 1999", "", "2"},
    // TOP keeps the rows tied with the last one, also by PERCENT (rounded up)
    {"SELECT TOP 1 ACTIVE FROM SITES ORDER BY ACTIVE", "", "-1 | -1"},
    {"SELECT TOP 50 PERCENT SITE FROM SITES ORDER BY SITE", "", "1 | 2"},
    {"SELECT TOP 25 PERCENT ACTIVE FROM SITES ORDER BY ACTIVE DESC", "", "0 | 0"},
    {"SELECT TOP 2 NAME FROM SITES ORDER BY SITE DESC", "", "Gamma | NULL"},
    {"SELECT TOP 1 SITE * 2 AS D, NAME FROM SITES ORDER BY 1 DESC", "", "24,Gamma"},
    {"SELECT TOP 2 SITE FROM SITES ORDER BY FARM DESC, SITE", "", "7 | 1"},
    // the other aggregates; the sample forms are Null for one row
    {"SELECT Last(FARM), StDev(SITE), StDevP(SITE), Var(SITE), VarP(SITE) FROM SITES", "",
     "Pine,5.06622805119022,4.38748219369606,25.6666666666667,19.25"},
    {"SELECT StDev(ID), Var(ID), VarP(ID) FROM ONE", "", "NULL,NULL,0.0"},
    // make-table: the rows it stores
    {"SELECT SITE, NAME INTO NEWT FROM SITES WHERE SITE > 5 ORDER BY SITE", "", "7,NULL | 12,Gamma"},
    {"SELECT SITE, NAME INTO NEWT IN 'other.mdb' FROM SITES WHERE SITE > 5 ORDER BY SITE", "", "7,NULL | 12,Gamma"},
    // crosstabs: a column per value (letter case ignored), empty cells Null, or the columns listed
    {"TRANSFORM Count(*) SELECT ACTIVE FROM SITES GROUP BY ACTIVE ORDER BY ACTIVE PIVOT FARM", "",
     "-1,NULL,2,NULL | 0,1,NULL,1"},
    {"TRANSFORM Sum(AMOUNT) AS TOTAL SELECT SITE, Count(*) AS N FROM ORDERS GROUP BY SITE ORDER BY SITE PIVOT ID IN (1, 3, 5)", "",
     "1,2,10.5,NULL,NULL | 2,1,NULL,7.0,NULL | 99,1,NULL,NULL,NULL"},
    {"TRANSFORM Max(S.NAME) SELECT O.SITE FROM ORDERS O INNER JOIN SITES S ON S.SITE = O.SITE WHERE O.ID < 4 GROUP BY O.SITE "
     "PIVOT Year(S.CRNTDATE)",
     "", "1,NULL,Alpha | 2,beta,NULL"},
};

class Statements : public testing::TestWithParam<StatementCase> {};

// Translates and executes the statement on a new database, then compares the rows. The generated
// SQL is printed on failure, because the mistake usually has to be looked for there.
TEST_P(Statements, GiveJetsRows) {
    Db db;
    TestCatalog cat;
    const StatementCase& c = GetParam();
    // For a select the check text is empty and the rows come from the statement itself; for an
    // action statement they come from the check query run after it.
    Outcome o = run(db, cat, c.jet, c.check);
    EXPECT_EQ(o.error, 0) << o.description;
    EXPECT_EQ(o.rows, c.rows) << c.jet << "\n  as: " << o.sql;
}

INSTANTIATE_TEST_SUITE_P(Jet, Statements, testing::ValuesIn(kStatements), support::NameAfter(&StatementCase::jet));

// ---- output column names ----

struct NameCase {
    // Translated and prepared, but not executed for its rows: this group looks at the column names
    // alone.
    const char* jet;
    const char* names;
};

// A shared field name is qualified with the alias if there is one, giving S.SITE and O.SITE, and
// otherwise with the table name. A plain field takes the catalog's spelling, so site becomes SITE,
// and an expression without a name becomes Expr1000. In the crosstab over NAME, the site with no
// name gives the heading <>. An IN list fixes the headings, whatever values the data holds.
const NameCase kNames[] = {
    // a name two tables of a join share is qualified on both columns
    {"SELECT * FROM SITES S INNER JOIN ORDERS O ON S.SITE = O.SITE", "S.SITE,NAME,FROM,FARM,CRNTDATE,ACTIVE,ID,O.SITE,AMOUNT"},
    {"SELECT SITES.SITE, ORDERS.SITE, AMOUNT FROM SITES, ORDERS", "SITES.SITE,ORDERS.SITE,AMOUNT"},
    {"SELECT site, SITE * 2, NAME AS N FROM SITES", "SITE,Expr1000,N"},
    {"SELECT TOP 1 * FROM SITES AS S, ORDERS AS O ORDER BY O.ID", "S.SITE,NAME,FROM,FARM,CRNTDATE,ACTIVE,ID,O.SITE,AMOUNT"},
    {"TRANSFORM Count(*) SELECT ACTIVE FROM SITES GROUP BY ACTIVE PIVOT NAME", "ACTIVE,<>,Alpha,beta,Gamma"},
    {"TRANSFORM Sum(AMOUNT) SELECT SITE FROM ORDERS GROUP BY SITE PIVOT 'Id ' & ID IN ('Id 1', 'Id 2')", "SITE,Id 1,Id 2"},
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, AreJets) {
    Db db;
    TestCatalog cat;
    // run() is not used here, so the connection has to be handed over by hand. The crosstab
    // without an IN list needs it to read its headings.
    cat.db = db.handle();
    const NameCase& c = GetParam();
    const auto tr = engine::sql::translate(c.jet, cat);
    // Passing true asks for the names in place of the rows.
    EXPECT_EQ(db.rows(tr.sql, true), c.names) << c.jet << "\n  as: " << tr.sql;
}

INSTANTIATE_TEST_SUITE_P(Jet, Names, testing::ValuesIn(kNames), support::NameAfter(&NameCase::jet));

// ---- expressions: SELECT <expr> FROM ONE ----

struct ExprCase {
    // Put between SELECT and FROM ONE, so it may refer to the field ID, whose value is 1.
    const char* expr;
    const char* value;
};

const ExprCase kExpressions[] = {
    // literals
    {"'it''s'", "it's"},
    {"\"say \"\"hi\"\"\"", "say \"hi\""},
    {"\"it's\"", "it's"},
    {"1.5", "1.5"},
    {"True", "-1"},
    {"False", "0"},
    {"Yes", "-1"},
    {"Off", "0"},
    {"Null", "NULL"},
    {"#1/2/2000#", "2000-01-02 00:00:00"},
    {"#2000-01-02#", "2000-01-02 00:00:00"},
    {"#2000/1/2 13:05#", "2000-01-02 13:05:00"},
    {"#13/5/2000#", "2000-05-13 00:00:00"},
    {"#12/31/99 11:59:58 PM#", "1999-12-31 23:59:58"},
    {"#1/1/29#", "2029-01-01 00:00:00"},
    {"#12:30 AM#", "1899-12-30 00:30:00"},
    {"#3:15:10#", "1899-12-30 03:15:10"},
    {"#Jan 5, 2001#", "2001-01-05 00:00:00"},
    // arithmetic and precedence
    {"7 / 2", "3.5"},
    {"7 \\ 2", "3"},
    {"7.6 \\ 2", "4"},
    {"7 Mod 3", "1"},
    {"-7 Mod 3", "-1"},
    {"2 ^ 3", "8"},
    {"-2 ^ 2", "-4"},
    {"2 ^ 3 ^ 2", "64"},
    {"1 + 2 * 3", "7"},
    {"(1 + 2) * 3", "9"},
    {"10 - 4 - 3", "3"},
    {"5 \\ 2 * 2", "1"},
    {"10 Mod 4 \\ 2", "0"},
    {"- 3 + 5", "2"},
    {"'a' + 'b'", "ab"},
    {"'a' + Null", "NULL"},
    {"'x' & Null & 1.5", "x1.5"},
    {"1 & 2 = '12'", "-1"},
    {"#1/2/2000# + 1", "2000-01-03 00:00:00"},
    {"#1/10/2000# - #1/2/2000#", "8.0"},
    // logic: comparisons give -1/0; And/Or/Not on numbers are bitwise
    {"1 = 1", "-1"},
    {"1 <> 1", "0"},
    {"2 >= 2 And 1 < 2", "-1"},
    {"Not 1 = 2", "-1"},
    {"Not 0", "-1"},
    {"Not -1", "0"},
    {"6 And 3", "2"},
    {"6 Or 3", "7"},
    {"True Xor False", "-1"},
    {"6 Xor 3", "5"},
    {"True Eqv True", "-1"},
    {"1 = 1 Eqv 1 = 2", "0"},
    {"False Imp False", "-1"},
    {"1 = 1 Imp 1 = 2", "0"},
    {"1 = 1 Or 1 = 2 And 1 = 2", "-1"},
    {"Null Is Null", "-1"},
    {"1 Is Not Null", "-1"},
    {"5 Between 1 And 10", "-1"},
    {"5 Between 10 And 1", "-1"},
    {"5 Not Between 10 And 1", "0"},
    {"ID Between 3 And 0", "-1"},
    {"'b' Between 'A' And 'C'", "-1"},
    {"3 In (1, 2, 3)", "-1"},
    {"'B' In ('a', 'b')", "-1"},
    {"4 Not In (1, 2)", "-1"},
    {"'abc' = 'ABC'", "-1"},
    {"'abc' < 'ABD'", "-1"},
    // Like: Jet wildcards, letter case ignored, % and _ ordinary
    {"'Hello' Like 'h*'", "-1"},
    {"'Hello' Like 'H?LLO'", "-1"},
    {"'Hello' Like 'H?LO'", "0"},
    {"'a1b' Like 'a#b'", "-1"},
    {"'axb' Like 'a#b'", "0"},
    {"'cat' Like '[a-c]at'", "-1"},
    {"'cat' Like '[!a-c]at'", "0"},
    {"'bat' Like '[!c]at'", "-1"},
    {"'a*c' Like 'a[*]c'", "-1"},
    {"'abc' Like 'a[*]c'", "0"},
    {"'50%' Like '50%'", "-1"},
    {"'500' Like '50%'", "0"},
    {"'a_c' Like 'a_c'", "-1"},
    {"'abc' Like 'a_c'", "0"},
    {"'abc' Not Like '*b*'", "0"},
    {"'' Like '*'", "-1"},
    {"Null Like '*'", "NULL"},
    {"'ab' Like '*b*b*'", "0"},
    // functions
    {"Len('héllo')", "5"},
    {"Left('Hello', 2) & Right('Hello', 2) & Mid('Hello', 2, 3) & Mid('Hello', 4)", "Heloelllo"},
    {"UCase('abé') & LCase('ABC')", "ABÉabc"},
    {"'[' & Trim('  a  ') & '|' & LTrim('  a ') & '|' & RTrim(' a  ') & ']'", "[a|a | a]"},
    {"InStr('Hello', 'L')", "3"},
    {"InStr(4, 'Hello', 'l')", "4"},
    {"InStr(1, 'Hello', 'L', 0)", "0"},
    {"IIf(ID = 1, 'one', 'other')", "one"},
    {"IIf(ID = 1, 'one', 1 / 0)", "one"},
    {"IIf(ID = 2, 'two', Null)", "NULL"},
    {"IsNull(Null) & IsNull(1)", "-10"},
    {"Nz(Null, 'x') & Nz('y')", "xy"},
    {"Abs(-3) & Int(-1.5) & Fix(-1.5) & Sgn(-2)", "3-2-1-1"},
    {"Year(#3/4/2005#) & '-' & Month(#3/4/2005#) & '-' & Day(#3/4/2005#)", "2005-3-4"},
    {"Hour(#1:02:03 PM#) & Minute(#1:02:03 PM#) & Second(#1:02:03 PM#)", "1323"},
    {"DateSerial(2000, 13, 1)", "2001-01-01 00:00:00"},
    {"DateSerial(2000, 3, 0)", "2000-02-29 00:00:00"},
    {"Len(Now()) = 19 And Right(Date(), 8) = '00:00:00'", "-1"},
    {"CStr(1.5) & CStr(10)", "1.510"},
    {"CLng(2.5) & CLng(3.5) & CInt('7')", "247"},
    {"CDbl('2.25') * 2", "4.5"},
    {"Val('  12.5abc') + Val('x')", "12.5"},
    {"Format(#3/4/2005 1:05:09 PM#, 'General Date')", "3/4/2005 1:05:09 PM"},
    {"Format(#3/4/2005#, 'General Date')", "3/4/2005"},
    {"Format(#1:05 PM#, 'General Date')", "1:05:00 PM"},
    {"Format(#3/4/2005#, 'Short Date')", "3/4/2005"},
    {"Format(#3/4/2005 13:05#, 'yyyy-mm-dd hh:nn')", "2005-03-04 13:05"},
    {"Format(#3/4/2005#, 'dd mmm yyyy')", "04 Mar 2005"},
    {"Format(1234.5, '#,##0.00')", "1,234.50"},
    {"Format(0.5, 'Percent')", "50.00%"},
    {"Format(#3/4/2005 1:05:09 PM#, 'Long Date') & '|' & Format(#3/4/2005#, 'Medium Date')", "Friday, March 4, 2005|04-Mar-05"},
    {"Format(#1:05:09 PM#, 'Long Time') & '|' & Format(#1:05 PM#, 'Medium Time') & '|' & Format(#1:05 PM#, 'Short Time')",
     "1:05:09 PM|01:05 PM|13:05"},
    {"Format(1234.5, 'General Number') & '|' & Format(1234.5, 'Currency') & '|' & Format(-2, 'Currency')", "1234.5|$1,234.50|($2.00)"},
    {"Format(1234.567, 'Fixed') & '|' & Format(1234.567, 'Standard') & '|' & Format(1234.5, 'Scientific')",
     "1234.57|1,234.57|1.23E+03"},
    {"Format(-1, 'Yes/No') & Format(0, 'True/False') & Format(1, 'On/Off')", "YesFalseOn"},
    {"Format(5, '000') & '|' & Format(0.456, '0.0') & '|' & Format(1234567, '#,##0') & '|' & Format(0.25, '0%')",
     "005|0.5|1,234,567|25%"},
    {"Format(#3/4/2005 1:05:09 PM#, 'mmmm d, yyyy hh:nn:ss') & '|' & Format(#3/4/2005#, 'ddd dddd')",
     "March 4, 2005 13:05:09|Fri Friday"},
    {"Format(#3/4/2005 1:05:09 PM#, 'h:nn AM/PM') & '|' & Format(#3/4/2005#, 'yy')", "1:05 PM|05"},
    {"DateAdd('m', 1, #1/31/2000#)", "2000-02-29 00:00:00"},
    {"DateDiff('d', #1/1/2000#, #3/1/2000#)", "60"},
    {"Weekday(#1/2/2000#)", "1"},
    {"Count(*)", "1"},
};

class Expressions : public testing::TestWithParam<ExprCase> {};

// Numbers, dates and truth values are all compared as text. A wrong result type can therefore fail
// a case even when the value is equal, as 8 and 8.0 would.
TEST_P(Expressions, EvaluateAsInJet) {
    Db db;
    TestCatalog cat;
    const ExprCase& c = GetParam();
    // ONE holds a single row, so the outcome is one value with no separators, and Count(*) gives
    // 1.
    Outcome o = run(db, cat, std::string("SELECT ") + c.expr + " FROM ONE");
    EXPECT_EQ(o.error, 0) << o.description;
    EXPECT_EQ(o.rows, c.value) << c.expr << "\n  as: " << o.sql;
}

INSTANTIATE_TEST_SUITE_P(Jet, Expressions, testing::ValuesIn(kExpressions), support::NameAfter(&ExprCase::expr));

// ---- errors ----

struct ErrorCase {
    // Statements meant to be refused during translation, so their SQL is not expected to reach
    // SQLite.
    const char* jet;
    // Jet's own error number, written as a literal and compared with the number of the engine
    // error.
    int number;
    const char* quoted;  ///< part of the description that must appear ("" when none)
};

// An unknown name is treated as a parameter with no value. Names are counted once without regard
// to case: X, Y and x give 2. An alias replaces the table name, so SITES.SITE is unknown after
// SITES AS T. A bracketed form path and the same path without brackets are one parameter, which
// with [F]!C makes 2. R12 and SITES2 do exist in the attached file, so their missing-table errors
// show that the lookup stays within the catalog.
const ErrorCase kErrors[] = {
    // unknown names become parameters, counted once each
    {"SELECT NOSUCH FROM SITES", 3061, "Expected 1."},
    {"SELECT * FROM SITES WHERE X = 1 AND Y = 2 OR x = 3", 3061, "Expected 2."},
    {"DELETE FROM SITES WHERE SITES.NOPE = 1", 3061, "Expected 1."},
    {"SELECT S.SITE FROM SITES AS T", 3061, "Expected 1."},
    {"SELECT SITES.SITE FROM SITES AS T", 3061, "Expected 1."},
    {"UPDATE SITES SET NAME = NEWNAME WHERE SITE = ID2", 3061, "Expected 2."},
    {"INSERT INTO NARROW (NAME, SITE) VALUES (ABC, 1)", 3061, "Expected 1."},
    {"SELECT SITE FROM SITES ORDER BY NOSUCH", 3061, "Expected 1."},
    {"SELECT SITE FROM SITES WHERE Exists (SELECT * FROM ORDERS WHERE ORDERS.SITE = SITES.NOSITE)", 3061, "Expected 1."},
    // missing tables
    {"SELECT * FROM NOSUCH", 3078, "'NOSUCH'"},
    {"DELETE FROM R12", 3078, "'R12'"},
    {"INSERT INTO R12 VALUES (1)", 3078, "'R12'"},
    {"INSERT INTO SITES SELECT * FROM SITES2", 3078, "'SITES2'"},
    {"UPDATE R12 SET X = 2", 3078, "'R12'"},
    {"DROP TABLE R12", 3376, "'R12'"},
    // INSERT field matching
    {"INSERT INTO NARROW SELECT SITE, FARM FROM SITES", 3127, "'FARM'"},
    {"INSERT INTO NARROW SELECT SITE + 1 FROM SITES", 3127, "'Expr1000'"},
    {"INSERT INTO NARROW (NAME, NOPE) VALUES ('a', 1)", 3127, "'NOPE'"},
    {"INSERT INTO NARROW (NAME) VALUES ('a', 1)", 3346, ""},
    {"INSERT INTO NARROW VALUES ('a')", 3346, ""},
    // syntax
    {"SELECT * FROM SITES WHERE SITE = = 12", 3075, "'SITE = = 12'"},
    {"SELECT * FROM SITES WHERE SITE 12", 3075, "'SITE 12'"},
    {"SELECT SITE FROM SITES WHERE (SITE = 1 ORDER BY SITE", 3075, "'(SITE = 1'"},
    {"SELECT * FROM SITES WHERE NAME = 'abc", 3075, "'abc"},
    {"SELECT * FROM SITES WHERE CRNTDATE = #2/30/2000#", 3075, "#2/30/2000#"},
    {"SELECT * FROM SITES WHERE SITE != 1", 3075, "SITE != 1"},
    {"SELECT * FROM SITES WHERE NAME = 'a' || 'b'", 3075, "|| 'b'"},
    {"SELECT * FROM SITES WHERE", 3145, ""},
    {"SELECT * FROM", 3131, ""},
    {"SELECT * FROM SITES S T", 3131, "'T'"},
    {"SELECT * FROM SITES ORDER SITE", 3138, "SITE"},
    {"SELECT * FROM SITES ORDER BY", 3138, ""},
    {"SELECT FROM SITES", 3141, ""},
    {"SELECT * SITES", 3141, ""},
    {"INSERT SITES VALUES (1)", 3134, "SITES VALUES"},
    {"INSERT INTO SITES (SITE VALUES (1)", 3134, "VALUES (1)"},
    {"INSERT INTO SITES 1", 3134, "'1'"},
    {"UPDATE SITES NAME = 'x'", 3144, "= 'x'"},
    {"UPDATE SITES SET = 'x'", 3144, "= 'x'"},
    {"DELETE SITES", 3130, "SITES"},
    {"DELETE SITES.NAME ORDERS.AMOUNT FROM SITES", 3130, "SITES.NAME"},
    {"DELETE SITES.NAME, ORDERS.AMOUNT FROM SITES INNER JOIN ORDERS ON SITES.SITE = ORDERS.SITE", 3128, "Specify the table"},
    {"SELECT * FROM SITES INNER JOIN ORDERS", 3135, ""},
    {"SELECT * FROM SITES JOIN ORDERS ON SITES.SITE = ORDERS.SITE", 3135, "JOIN ORDERS"},
    {"CREATE VIEW V AS SELECT * FROM SITES", 3129, ""},
    {"SELECT * FROM SITES; SELECT * FROM SITES", 3142, "SELECT * FROM SITES"},
    // functions
    {"SELECT Foo(SITE) FROM SITES", 3085, "'Foo'"},
    {"SELECT Left(NAME) FROM SITES", 3075, "Left"},
    {"SELECT SITE FROM SITES, SITESTEMP", 3079, "'SITE'"},
    // declared parameters count whether used or not
    {"PARAMETERS [Low] Long, High Long; SELECT SITE FROM SITES WHERE SITE Between [Low] And High", 3061, "Expected 2."},
    {"PARAMETERS [Start Date] DateTime; SELECT SITE FROM SITES", 3061, "Expected 1."},
    // A crosstab whose headings hang on a parameter reads none: every parameter is counted.
    {"TRANSFORM Count(*) SELECT FARM FROM SITES WHERE SITE > [Low] GROUP BY FARM ORDER BY Max([High]) PIVOT ACTIVE", 3061, "Expected 2."},
    {"SELECT SITE FROM SITES WHERE NAME = [Forms]![Sites]![Name] OR FARM = Forms!Sites!Name OR [FROM] = [F]!C", 3061, "Expected 2."},
    {"PARAMETERS X Foo; SELECT SITE FROM SITES", 3139, ""},
    {"PARAMETERS X Long SELECT SITE FROM SITES", 3139, ""},
    {"TRANSFORM Count(*) SELECT FARM FROM SITES GROUP BY FARM", 3143, "PIVOT"},
    {"TRANSFORM SELECT FARM FROM SITES GROUP BY FARM PIVOT SITE", 3143, ""},
    {"TRANSFORM Count(*) SELECT FARM FROM SITES GROUP BY FARM HAVING Count(*) > 1 PIVOT ACTIVE", 3092, "HAVING"},
    {"TRANSFORM Count(*) SELECT * FROM SITES GROUP BY FARM PIVOT ACTIVE", 3123, "'*'"},
    {"TRANSFORM Count(*) SELECT S.* FROM SITES AS S GROUP BY FARM PIVOT ACTIVE", 3123, "'*'"},
    // another file named by IN: a string is needed; appending there is refused, not done here
    {"SELECT SITE INTO NEWT IN FROM SITES", 3141, "SELECT INTO"},
    {"SELECT SITE INTO NEWT IN OTHER FROM SITES", 3141, "OTHER"},
    {"INSERT INTO NARROW IN 'other.mdb' SELECT NAME, SITE FROM SITES", 3251, "'other.mdb'"},
    // schema statements
    {"CREATE TABLE T (A LONG", 3290, ""},
    {"CREATE TABLE T A LONG", 3290, ""},
    {"CREATE TABLE T (A LONG, CONSTRAINT C PRIMARY (A))", 3289, ""},
    {"CREATE TABLE T (A LONG CONSTRAINT C)", 3289, ""},
    {"CREATE TABLE T (A LONG DEFAULT 1)", 3292, "DEFAULT 1"},
    {"CREATE TABLE T (A TEXT(x))", 3292, ""},
    {"CREATE TABLE T (A LONG, CONSTRAINT N NOT NULL (B))", 3265, "'B'"},
    {"CREATE INDEX I ON SITES", 3291, ""},
    {"CREATE UNIQUE TABLE T (A LONG)", 3291, ""},
    {"CREATE INDEX I ON SITES (SITE) WITH PRIMARY KEY", 3291, "KEY"},
    {"ALTER TABLE SITES RENAME TO X", 3293, "RENAME"},
    {"ALTER TABLE SITES ADD CONSTRAINT N NOT NULL (SITE)", 3289, ""},
    {"DROP INDEX I", 3295, ""},
};

class Errors : public testing::TestWithParam<ErrorCase> {};

// Checks the number first and then a part of the message, so a case can require that the error
// quotes the right piece of the statement.
TEST_P(Errors, RaiseJetsNumber) {
    Db db;
    TestCatalog cat;
    const ErrorCase& c = GetParam();
    Outcome o = run(db, cat, c.jet);
    // If a statement is accepted by mistake, error is 0 and the SQL printed here shows what it was
    // taken to mean.
    EXPECT_EQ(o.error, c.number) << c.jet << "\n  gave: " << o.description << "\n  sql: " << o.sql;
    // An empty text is found at position 0 of every string, so cases that give "" pass this check
    // whatever the message says.
    EXPECT_NE(o.description.find(c.quoted), std::string::npos) << o.description;
}

INSTANTIATE_TEST_SUITE_P(Jet, Errors, testing::ValuesIn(kErrors), support::NameAfter(&ErrorCase::jet));

// ---- the exact SQL where its form matters ----

struct TextCase {
    const char* jet;
    // False asks for a statement that skips rows breaking a rule instead of stopping at the first
    // one. In the SQL this appears as OR IGNORE.
    bool failOnError;
    const char* sql;
};

// The target is written with main in front, which keeps SQLite from looking in the attached file.
// A linked source carries its own schema name, "LNK". The catalog supplies both the schema and the
// SQLite name, so Copy becomes main."COPY" and LSITES becomes "LNK"."SITES2" whatever case the
// statement used.
const TextCase kTexts[] = {
    // whole-table copies keep the one form SQLite copies without decoding rows
    {"INSERT INTO Copy SELECT DISTINCTROW * FROM SITES ", true, R"(INSERT INTO main."COPY" SELECT * FROM main."SITES")"},
    {"INSERT INTO Copy SELECT DISTINCTROW * FROM LSITES ", true, R"(INSERT INTO main."COPY" SELECT * FROM "LNK"."SITES2")"},
    {"INSERT INTO copy SELECT * FROM sites", false, R"(INSERT OR IGNORE INTO main."COPY" SELECT * FROM main."SITES")"},
    // a different field order is matched by name instead
    {"INSERT INTO NARROW SELECT DISTINCTROW * FROM NARROW ", true, R"(INSERT INTO main."NARROW" SELECT * FROM main."NARROW")"},
    {"UPDATE SITES SET NAME = 'x' WHERE SITE = 1", false, R"(UPDATE OR IGNORE main."SITES" SET "NAME" = 'x' WHERE ("SITE" = 1))"},
    {"DELETE * FROM SITES WHERE SITES.SITE=12", true, R"(DELETE FROM main."SITES" WHERE ("SITE" = 12))"},
};

class Texts : public testing::TestWithParam<TextCase> {};

// No database is opened, because only the text is compared. The catalog's connection stays null,
// so a crosstab with headings read from data cannot be added to this table.
TEST_P(Texts, AreExactly) {
    TestCatalog cat;
    const TextCase& c = GetParam();
    EXPECT_EQ(engine::sql::translate(c.jet, cat, c.failOnError).sql, c.sql);
}

INSTANTIATE_TEST_SUITE_P(Jet, Texts, testing::ValuesIn(kTexts), support::NameAfter(&TextCase::jet));

// The copy form must not be used when a WHERE, a different field order or a join is involved;
// each of these is still a correct by-name copy.
TEST(Insert, CopyWithConditionOrOtherOrderIsMatchedByName) {
    TestCatalog cat;
    // The same statement without its WHERE gives the short form in kTexts. With the condition, the
    // target's fields are listed by name, in the spelling of Copy.
    const auto where = engine::sql::translate("INSERT INTO Copy SELECT DISTINCTROW * FROM SITES  WHERE SITE = 1", cat);
    EXPECT_NE(where.sql.find(R"(INSERT INTO main."COPY" ("site", "name", "from", "farm", "crntdate", "active") SELECT)"),
              std::string::npos)
        << where.sql;
    Db db;
    // NARROW has two fields and SITES six. A star that brings in fields unknown to the target is
    // an error, not a reason to leave them out. The translation fails, so NARROW stays empty for
    // the steps below.
    Outcome o = run(db, cat, "INSERT INTO NARROW SELECT DISTINCTROW * FROM SITES  WHERE SITE = 1", "SELECT * FROM NARROW");
    EXPECT_EQ(o.error, 3127) << "SITES has fields NARROW lacks";
    // N2 has the fields of NARROW in the opposite order. It has to be created in SQLite and also
    // added to the catalog, since the translator knows just what the catalog tells it.
    db.exec(R"(CREATE TABLE main."N2" ("SITE" INTEGER, "NAME" TEXT COLLATE NOCASE))");
    cat.add({"N2", "main", "N2", {"SITE", "NAME"}, {kLong, kText}, {}});
    // N2 is still empty, so this run adds nothing. Had the row been there already, the second run
    // would repeat its SITE and break the unique index of NARROW.
    o = run(db, cat, "INSERT INTO NARROW SELECT DISTINCTROW * FROM N2 ", "SELECT * FROM NARROW");
    db.exec(R"(INSERT INTO main."N2" VALUES (3, 'three'))");
    o = run(db, cat, "INSERT INTO NARROW SELECT DISTINCTROW * FROM N2 ", "SELECT * FROM NARROW");
    EXPECT_EQ(o.error, 0) << o.description;
    // NAME comes first in NARROW, so a correct copy reads three,3. Copying by position would have
    // put 3 into NAME.
    EXPECT_EQ(o.rows, "three,3") << o.sql;
}

TEST(Insert, WithoutFailOnErrorSkipsRowsThatBreakARule) {
    Db db;
    TestCatalog cat;
    // Occupies SITE 12 under the unique index, so one of the two rows in SITESTEMP clashes with it
    // and the other, 13, does not.
    db.exec(R"(INSERT INTO main."NARROW" VALUES ('old', 12))");
    const char* jet = "INSERT INTO NARROW SELECT SITE, NAME FROM SITESTEMP";
    // The translation itself succeeds; SQLite refuses the row when the statement runs, hence the
    // runtime_error. SQLite also undoes whatever the failed statement had inserted, so the next
    // run starts from the single old row.
    EXPECT_THROW(db.exec(engine::sql::translate(jet, cat, true).sql), std::runtime_error);
    Outcome o = run(db, cat, jet, "SELECT * FROM NARROW ORDER BY SITE", false);
    EXPECT_EQ(o.error, 0) << o.description;
    // The existing row 12 is kept rather than replaced by Gamma2, and the row after it is still
    // inserted.
    EXPECT_EQ(o.rows, "old,12 | Delta,13");
}

// SQLite looks an unqualified name up in main and then in every attached file: a statement on a
// table the data file lacks must fail in translation, and one on a table it has must not touch
// the attached file's table of the same name.
TEST(Schemas, StatementsNeverReachAnAttachedFileByName) {
    Db db;
    TestCatalog cat;
    // The four kinds of statement that could change or remove R12. Each must be refused in
    // translation, before SQLite has a chance to find the table in the attached file.
    for (const char* jet : {"DELETE FROM R12", "DROP TABLE R12", "UPDATE R12 SET X = 5", "INSERT INTO R12 VALUES (2)"})
        EXPECT_NE(run(db, cat, jet).error, 0) << jet;
    // Still the one original value: neither the update to 5, the insert of 2, nor the delete or
    // drop reached the attached table.
    EXPECT_EQ(db.rows(R"(SELECT X FROM LNK."R12")"), "1");

    // SITES exists in both files. The three statements empty the main table, insert 9 and change
    // it to 10, so a statement that went to the wrong file would show in one of the two checks
    // below.
    EXPECT_EQ(run(db, cat, "DELETE FROM SITES").error, 0);
    EXPECT_EQ(run(db, cat, "INSERT INTO SITES (SITE) VALUES (9)").error, 0);
    EXPECT_EQ(run(db, cat, "UPDATE SITES SET SITE = 10").error, 0);
    EXPECT_EQ(db.rows(R"(SELECT SITE FROM LNK."SITES")"), "500");
    EXPECT_EQ(db.rows(R"(SELECT SITE FROM main."SITES")"), "10");
}

// The translator recognizes the statement but writes no SQL for it. The caller has to act on the
// kind and on the target name, which is given in the catalog's spelling and not as typed.
TEST(DropTable, IsLeftToTheEngineWithTheJetName) {
    TestCatalog cat;
    const auto tr = engine::sql::translate("drop table copy", cat);
    EXPECT_EQ(tr.kind, Kind::DropTable);
    EXPECT_EQ(tr.target, "Copy");
    EXPECT_EQ(tr.sql, "");
}

// A caller can use the target to find the table without matching case itself. For a linked table
// it is the Jet name, LSITES, and not the SITES2 that appears in the SQL.
TEST(Translation, NamesTheTargetInJetsSpelling) {
    TestCatalog cat;
    EXPECT_EQ(engine::sql::translate("DELETE FROM copy", cat).target, "Copy");
    EXPECT_EQ(engine::sql::translate("INSERT INTO lsites SELECT * FROM SITES", cat).target, "LSITES");
    EXPECT_EQ(engine::sql::translate("UPDATE sites SET SITE = 1", cat).target, "SITES");
}

}  // namespace

// Compares the listed strings in pairs, in both directions and with themselves. This also shows
// that the rule is consistent, as a sort needs: if one string comes before another, the reverse
// comparison must say so, and equal ones must agree both ways.
TEST(TextOrder, FollowsJetsGeneralOrder) {
    // Each entry sorts after the one before; entries in one group are the same text to the rule.
    const std::vector<std::vector<std::string>> order{
        {""},        {" "},       {"!"},         {"-x"},     {"0"},       {"10"},      {"2"},
        {"9"},       {"a", "A"},  {"á"},         {"ä", "Ä"}, {"äa"},      {"ab"},      {"äb", "ÄB"},
        {"ae"},      {"æ", "Æ"},  {"af"},        {"b"},      {"Ç", "ç"},  {"co-op"},   {"coop"},
        {"é"},       {"Eve"},     {"Œuvre", "œuvre"},        {"ss"},      {"ß"},       {"st"},
        {"z"},       {"Ω"},       {"\xff"},
    };
    // The groups are flattened into pairs of text and group number. The group number alone decides
    // the expected result: lower comes first, and the same number means equal, as for a and A.
    std::vector<std::pair<std::string, size_t>> all;
    for (size_t g = 0; g < order.size(); ++g)
        for (const std::string& s : order[g]) all.emplace_back(s, g);
    for (const auto& [a, ga] : all)
        for (const auto& [b, gb] : all) {
            // Examples from the list: 10 comes before 2 because digits compare as characters and
            // not as numbers, and ab comes between äa and äb because the accent counts only after
            // the letters have been compared. The lone byte at the end is not valid UTF-8 and
            // still needs a fixed place, after everything else.
            const int r = engine::sql::compareText(a, b);
            const int expected = ga < gb ? -1 : ga > gb ? 1 : 0;
            // Reduced to -1, 0 or 1, so the test relies on the sign of the result and not on its
            // size.
            EXPECT_EQ((r > 0) - (r < 0), expected) << "'" << a << "' against '" << b << "'";
        }
}
