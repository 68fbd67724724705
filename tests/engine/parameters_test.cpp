// Parameters of statements and stored queries (what is one, its name and type, values bound when it
// runs), and stored crosstabs read as sources, on the sample field-data file.

#include <map>

#include "engine/dynaset.h"
#include "support.h"
#include "support/case_names.h"
#include "tools/sample.h"

using namespace engine;
using namespace testsupport;

namespace {

// The sample file: SITES (sites 12, 19, 26, 33, 40, 47) and their readings tables R12 ... R47, each
// with three reference rows (TYPE -1, -2, -3 on 2024-01-01) and twelve weekly readings (TYPE 1).
class SampleFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("sample.mdb");
        tools::makeSample(path);
        db = ws().OpenDatabase(path);
    }
    void TearDown() override {
        db.Close();
        EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
    }
    // Rows as "a,b | c,d" (Null as "Null"), so that expectations read as one line.
    std::string rows(const std::string& source, const ParameterValues& values = {}) {
        Recordset rs = db.OpenRecordset(source, values);
        const int n = rs.GetFields().Count();
        std::string out;
        for (; !rs.Eof(); rs.MoveNext()) {
            if (!out.empty()) out += " | ";
            for (int i = 0; i < n; ++i) out += (i ? "," : "") + (rs.GetValue(i).isNull() ? std::string("Null") : rs.GetValue(i).asText());
        }
        rs.Close();
        return out;
    }
    std::string names(const std::string& source, const ParameterValues& values = {}) {
        Recordset rs = db.OpenRecordset(source, values);
        Fields f = rs.GetFields();
        std::string out;
        for (int i = 0; i < f.Count(); ++i) out += (i ? "," : "") + f.Item(i).Name();
        rs.Close();
        return out;
    }
    TempDir dir;
    std::string path;
    Database db;
};

std::string listed(const std::vector<Parameter>& ps) {
    std::string out;
    for (const Parameter& p : ps) out += (out.empty() ? "" : "; ") + p.name + " " + std::to_string(p.type) + (p.declared ? " declared" : "");
    return out;
}

// ---- which names are parameters, and what each is called ----

struct FormCase {
    const char* sql;
    const char* parameters;  ///< "name type [declared]; ..." in the order they are asked for
};

const FormCase kForms[] = {
    {"SELECT SITE FROM SITES WHERE SITE = [a]", "a 10"},
    {"SELECT SITE FROM SITES WHERE SITE = [Forms]![Orders]![OrderID]", "[Forms]![Orders]![OrderID] 10"},
    {"SELECT SITE FROM SITES WHERE SITE = Forms!Orders!OrderID", "[Forms]![Orders]![OrderID] 10"},
    {"SELECT SITE FROM SITES WHERE SITE = [F]!C", "[F]![C] 10"},
    {"SELECT SITE FROM SITES WHERE SITE = [F].[C]", "[F].[C] 10"},
    // A field named through its table, either way, is no parameter.
    {"SELECT SITES.SITE FROM SITES WHERE SITES!NAME = 'x' AND [SITES].[FARM] = 1", ""},
    {"SELECT S.SITE FROM SITES AS T", "[S].[SITE] 10"},
    // Used twice, in another letter case or spelling, it is one parameter.
    {"SELECT SITE FROM SITES WHERE SITE > [Low] AND FARM > [LOW]", "Low 10"},
    {"SELECT SITE FROM SITES WHERE SITE = [Forms]![F]![C] OR FARM = forms!f![c]", "[Forms]![F]![C] 10"},
    // Declared ones come first, in their order, typed; the others follow as they first appear.
    {"SELECT [B] FROM SITES WHERE SITE = [A] ORDER BY [C]", "B 10; A 10; C 10"},
    {"PARAMETERS [Z] Long, [Y] Text; SELECT SITE FROM SITES WHERE SITE = [A] AND FARM = [Z]", "Z 4 declared; Y 10 declared; A 10"},
    {"PARAMETERS [Forms]![Sales by Year Dialog]![BeginningDate] DateTime; SELECT SITE FROM SITES WHERE CRNTDATE "
     "Between [Forms]![Sales by Year Dialog]![BeginningDate] And [Forms]![Sales by Year Dialog]![EndingDate]",
     "[Forms]![Sales by Year Dialog]![BeginningDate] 8 declared; [Forms]![Sales by Year Dialog]![EndingDate] 10"},
    {"PARAMETERS Since DateTime, [Min depth] Short; UPDATE SITES SET DEPTH = [Min depth] WHERE CRNTDATE >= Since",
     "Since 8 declared; Min depth 3 declared"},
};

class ParameterForms : public SampleFile, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ParameterForms, AreListedByNameAndType) {
    EXPECT_EQ(listed(db.Parameters(GetParam().sql)), GetParam().parameters) << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(Jet, ParameterForms, ::testing::ValuesIn(kForms), support::NameAfter(&FormCase::sql));

TEST_F(SampleFile, AStoredQuerysParametersAreThoseOfTheQueriesItReads) {
    db.CreateQueryDef("Site by name", "PARAMETERS [Site name] Text; SELECT SITE, NAME FROM SITES WHERE NAME = [Site name]");
    db.CreateQueryDef("Late readings", "SELECT R12.READDATE FROM R12, [Site by name] WHERE R12.READDATE >= [Since]");
    EXPECT_EQ(listed(db.GetQueryDefs().Item("Late readings").Parameters()), "Site name 10 declared; Since 10");
    EXPECT_EQ(listed(db.Parameters("Late readings")), "Site name 10 declared; Since 10");
    EXPECT_EQ(listed(db.GetQueryDefs().Item("Site by name").Parameters()), "Site name 10 declared");
}

// ---- values ----

struct RunCase {
    const char* sql;
    ParameterValues values;
    const char* rows;
};

const RunCase kRuns[] = {
    {"SELECT SITE FROM SITES WHERE SITE > [Low] AND SITE < [low] + 10 ORDER BY SITE", {{"Low", Value::text("20")}}, "26"},
    {"SELECT SITE FROM SITES WHERE NAME = [Forms]![Sites]![Name]", {{"Forms!Sites!Name", Value::text("hill block")}}, "26"},
    {"SELECT SITE FROM SITES WHERE NAME = [Forms]![Site list]![Site name]", {{"Forms!Site list!Site name", Value::text("Hill Block")}}, "26"},
    // A value is bound, never part of the statement's text: quotes in it are just characters.
    {"SELECT SITE FROM SITES WHERE NAME = [Site name]", {{"Site name", Value::text("x' OR 'a'='a")}}, ""},
    {"SELECT SITE FROM SITES WHERE NAME = [Site name] & ''", {{"[Site name]", Value::text("North Paddock")}}, "12"},
    // A declared date is read as a date literal is; an undeclared value compared with a date field too.
    {"PARAMETERS [Since] DateTime; SELECT Count(*) FROM R12 WHERE READDATE >= [Since]", {{"since", Value::text("3/1/2024")}}, "3"},
    {"SELECT Count(*) FROM R12 WHERE READDATE >= [Since]", {{"Since", Value::text("1 Mar 2024")}}, "3"},
    {"SELECT Count(*) FROM R12 WHERE READDATE Between [From] And [To]", {{"From", Value::text("2024-02-01")}, {"To", Value::text("2/29/2024")}}, "4"},
    // Undeclared and compared with nothing, a value is text.
    {"SELECT [What] & 'x' FROM SITES WHERE SITE = 12", {{"What", Value::text("007")}}, "007x"},
    {"PARAMETERS [N] Long; SELECT [N] + 1 FROM SITES WHERE SITE = 12", {{"N", Value::text("2.5")}}, "3"},
    {"PARAMETERS [Yes] YesNo; SELECT Count(*) FROM SITES WHERE [Yes]", {{"Yes", Value::text("No")}}, "0"},
    // The sites a stored query of parameters gives, used as a source.
    {"SELECT Count(*) FROM [Sites of farm]", {{"Farm number", Value::text("2")}}, "2"},
};

class ParameterRuns : public SampleFile, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ParameterRuns, BindTheirValues) {
    db.CreateQueryDef("Sites of farm", "PARAMETERS [Farm number] Long; SELECT SITE FROM SITES WHERE FARM = [Farm number]");
    EXPECT_EQ(rows(GetParam().sql, GetParam().values), GetParam().rows) << GetParam().sql;
    // The same rows through the grid's reading of a statement.
    Dynaset grid(db, GetParam().sql, GetParam().values);
    grid.fetchAll();
    std::string shown;
    for (long long r = 0; r < grid.rowCount(); ++r) shown += (r ? " | " : "") + grid.row(r)[0].asText();
    EXPECT_EQ(shown, GetParam().rows) << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(Jet, ParameterRuns, ::testing::ValuesIn(kRuns), support::NameAfter(&RunCase::sql));

struct FaultCase {
    const char* sql;
    ParameterValues values;
    int number;
    const char* says;  ///< part of the description: the parameter or value concerned
};

const FaultCase kFaults[] = {
    {"SELECT SITE FROM SITES WHERE SITE = [A] OR SITE = [B]", {{"A", Value::text("1")}}, 3061, "Expected 1. No value was given for 'B'."},
    {"SELECT SITE FROM SITES WHERE SITE = [A]", {}, 3061, "Expected 1."},
    {"SELECT SITE FROM SITES WHERE SITE = [A]", {{"A", Value::text("1")}, {"Nope", Value::text("2")}}, 3265, "'Nope' (its parameters: 'A')"},
    {"SELECT SITE FROM SITES", {{"A", Value::text("1")}}, 3265, "no parameter 'A' (it has none)"},
    {"PARAMETERS [Since] DateTime; SELECT SITE FROM SITES WHERE CRNTDATE > [Since]", {{"Since", Value::text("soon")}}, 3421,
     "'soon' given for the parameter 'Since' does not read as a date"},
    {"SELECT SITE FROM SITES WHERE CRNTDATE > [Since]", {{"Since", Value::text("13/13/2024")}}, 3421, "parameter 'Since'"},
    {"PARAMETERS [N] Short; SELECT SITE FROM SITES WHERE SITE = [N]", {{"N", Value::text("40000")}}, 6, "parameter 'N' is beyond the range"},
    {"PARAMETERS [N] Long; SELECT SITE FROM SITES WHERE SITE = [N]", {{"N", Value::text("0x10")}}, 3421, "'0x10'"},
    {"SELECT SITE FROM SITES WHERE SITE > [N]", {{"N", Value::text("ten")}}, 3421, "parameter 'N'"},
    // Make-table and schema statements run through the objects, which take no values.
    {"SELECT SITE INTO SITECOPY FROM SITES WHERE SITE = [N]", {{"N", Value::text("12")}}, 3251, "(N)"},
};

class ParameterFaults : public SampleFile, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ParameterFaults, NameTheParameter) {
    const FaultCase& c = GetParam();
    try {
        if (std::string(c.sql).find(" INTO ") != std::string::npos) db.Execute(c.sql, dbFailOnError, c.values);
        else db.OpenRecordset(c.sql, c.values).Close();
        ADD_FAILURE() << "no error from " << c.sql;
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), c.number) << e.description();
        EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
    }
}

INSTANTIATE_TEST_SUITE_P(Jet, ParameterFaults, ::testing::ValuesIn(kFaults), support::NameAfter(&FaultCase::sql));

// A statement run again with other values is translated once; what it names is looked at again
// at every run, and a change there (a field added, a table become a stored query, the other
// option) translates it afresh.
TEST_F(SampleFile, AStatementRunAgainIsTranslatedForWhatItNamesNow) {
    const std::string count = "SELECT Count(*) FROM SRC WHERE [TYPE] < [Below!Type]";
    const std::string all = "SELECT * FROM SRC WHERE [TYPE] < [Below!Type]";
    const auto below = [](int type) { return ParameterValues{{"Below!Type", Value::longInt(type)}}; };
    db.Execute("SELECT * INTO SRC FROM R12", dbFailOnError);
    EXPECT_EQ(rows(count, below(0)), "3");
    EXPECT_EQ(rows(count, below(-1)), "2");
    EXPECT_EQ(names(all, below(0)), "READDATE,TYPE,D10,D20,D30,D50,D80");
    db.Execute("ALTER TABLE SRC ADD COLUMN EXTRA LONG", dbFailOnError);
    EXPECT_EQ(names(all, below(0)), "READDATE,TYPE,D10,D20,D30,D50,D80,EXTRA");
    db.Execute("DROP TABLE SRC", dbFailOnError);
    db.CreateQueryDef("SRC", "SELECT READDATE, TYPE FROM R19 WHERE TYPE <> -3");
    EXPECT_EQ(rows(count, below(0)), "2");
    EXPECT_EQ(names(all, below(0)), "READDATE,TYPE");

    // With and without dbFailOnError the same text is two statements: a row that breaks the key
    // fails the one and is passed over by the other.
    db.Execute("CREATE TABLE ONE (K LONG, CONSTRAINT PK PRIMARY KEY (K))", dbFailOnError);
    const std::string insert = "INSERT INTO ONE (K) VALUES ([New!Key])";
    db.Execute(insert, dbFailOnError, {{"New!Key", Value::longInt(1)}});
    EXPECT_THROW(db.Execute(insert, dbFailOnError, {{"New!Key", Value::longInt(1)}}), Error);
    EXPECT_NO_THROW(db.Execute(insert, 0, {{"New!Key", Value::longInt(1)}}));
    db.Execute(insert, 0, {{"New!Key", Value::longInt(2)}});
    EXPECT_EQ(rows("SELECT K FROM ONE ORDER BY K"), "1 | 2");
}

TEST_F(SampleFile, AnUpdateTakesItsParametersAndChangesOnlyTheRowsTheyChoose) {
    db.Execute("PARAMETERS [Which site] Long, [Soil] Text; UPDATE SITES SET SOILTYPE = [Soil] WHERE SITE = [Which site]", dbFailOnError,
               {{"Which site", Value::text("19")}, {"Soil", Value::text("Peat'); DROP TABLE SITES; --")}});
    EXPECT_EQ(db.RecordsAffected(), 1);
    EXPECT_EQ(rows("SELECT SITE, SOILTYPE FROM SITES WHERE SITE < 30 ORDER BY SITE"),
              "12,Clay loam | 19,Peat'); DROP TABLE SITES; -- | 26,Silt");
    EXPECT_JET_ERROR(db.Execute("UPDATE SITES SET SOILTYPE = [Soil]", dbFailOnError), err::TooFewParameters);
    EXPECT_EQ(rows("SELECT Count(*) FROM SITES WHERE SOILTYPE Like 'Peat*'"), "1");
    // Undeclared values stored in fields are read as the fields' types: a date, a number.
    db.Execute("UPDATE SITES SET CRNTDATE = [When], DEPTH = [How deep] WHERE SITE = 12", dbFailOnError,
               {{"When", Value::text("Mar 4, 2024")}, {"How deep", Value::text("250")}});
    db.Execute("INSERT INTO SITES (SITE, NAME, CRNTDATE) VALUES ([New site], [Site name], [When])", dbFailOnError,
               {{"New site", Value::text("99")}, {"Site name", Value::text("12")}, {"When", Value::text("4/5/2024 13:30")}});
    EXPECT_EQ(rows("SELECT SITE, NAME, CRNTDATE, DEPTH FROM SITES WHERE SITE IN (12, 99) ORDER BY SITE"),
              "12,North Paddock,2024-03-04 00:00:00,250 | 99,12,2024-04-05 13:30:00,Null");
    EXPECT_JET_ERROR(db.Execute("UPDATE SITES SET DEPTH = [How deep]", dbFailOnError, {{"How deep", Value::text("deep")}}), err::ConversionError);
}

// A statement over one table with parameters stays editable in the grid, sorted or not.
TEST_F(SampleFile, TheGridKeepsRowsOfOneTableEditableWithParameters) {
    Dynaset grid(db, "PARAMETERS [Since] DateTime; SELECT * FROM R12 WHERE READDATE >= [Since] AND TYPE = [Kind] ORDER BY READDATE DESC",
                 {{"Since", Value::text("2/1/2024")}, {"Kind", Value::text("1")}});
    ASSERT_TRUE(grid.updatable());
    grid.fetchAll();
    ASSERT_EQ(grid.rowCount(), 7);
    EXPECT_EQ(grid.row(0)[0].asText(), "2024-03-18 11:00:00");
    EXPECT_EQ(grid.row(6)[0].asText(), "2024-02-05 09:00:00");
    grid.setValue(6, 2, Value::dbl(99.5));
    EXPECT_EQ(rows("SELECT D10 FROM R12 WHERE READDATE = #2/5/2024 9:00#"), "99.5");
}

// ---- crosstabs as sources ----

// Readings by month: one row per reading type, one column per month of the readings.
const char* kByMonth = "TRANSFORM Avg(D10) AS AvgD10 SELECT TYPE FROM %T GROUP BY TYPE ORDER BY TYPE PIVOT Month(READDATE)";

std::string forTable(const std::string& sql, const std::string& table) {
    std::string s = sql;
    s.replace(s.find("%T"), 2, table);
    return s;
}

TEST_F(SampleFile, AStoredCrosstabGivesTheRowsOfTheSameGroupBy) {
    // The readings of R12 run from January to March, those of R47 into April.
    for (const auto& [table, months] : {std::pair<std::string, int>("R12", 3), std::pair<std::string, int>("R47", 4)}) {
        SCOPED_TRACE(table);
        db.CreateQueryDef(table + " by month", forTable(kByMonth, table));
        const std::string source = "SELECT * FROM [" + table + " by month]";
        EXPECT_EQ(names(source), months == 3 ? "TYPE,1,2,3" : "TYPE,1,2,3,4");
        // Every cell is the average of its type's readings in its month; no readings, Null.
        std::map<std::pair<std::string, std::string>, std::string> grouped;
        Recordset g = db.OpenRecordset("SELECT TYPE, Month(READDATE), Avg(D10) FROM " + table + " GROUP BY TYPE, Month(READDATE)");
        for (; !g.Eof(); g.MoveNext()) grouped[{g.GetValue(0).asText(), g.GetValue(1).asText()}] = g.GetValue(2).asText();
        g.Close();
        Recordset x = db.OpenRecordset(source);
        std::string types;
        size_t cells = 0;
        for (; !x.Eof(); x.MoveNext()) {
            const std::string type = x.GetValue(0).asText();
            types += (types.empty() ? "" : ",") + type;
            for (int m = 1; m <= months; ++m) {
                const auto it = grouped.find({type, std::to_string(m)});
                const Value cell = x.GetValue(m);
                if (it == grouped.end()) {
                    EXPECT_TRUE(cell.isNull()) << type << " month " << m;
                } else {
                    EXPECT_EQ(cell.kind(), Value::Kind::Double) << type << " month " << m;
                    EXPECT_EQ(cell.asText(), it->second) << type << " month " << m;
                    ++cells;
                }
            }
        }
        x.Close();
        EXPECT_EQ(types, "-3,-2,-1,1");
        EXPECT_EQ(cells, grouped.size());
        EXPECT_EQ(cells, 3u + months);  // the reference rows in January, the readings in every month
    }
}

TEST_F(SampleFile, AStoredCrosstabServesWhereverASelectQueryDoes) {
    db.CreateQueryDef("By month", forTable(kByMonth, "R12"));
    db.CreateQueryDef("Late first", forTable("TRANSFORM Count(*) SELECT TYPE FROM %T GROUP BY TYPE PIVOT Month(READDATE) IN (3, 1, 12)", "R12"));
    // Its columns by name, in a condition, a join and another stored query.
    EXPECT_EQ(rows("SELECT TYPE, [1] FROM [By month] WHERE TYPE < -1 ORDER BY TYPE DESC"), "-2,26 | -3,14");
    EXPECT_EQ(rows("SELECT S.NAME, X.[3] FROM SITES AS S INNER JOIN [By month] AS X ON X.TYPE = S.SITE - 11"), "North Paddock,22.066666666666663");
    db.CreateQueryDef("March", "SELECT [3] AS March FROM [By month] WHERE [3] Is Not Null");
    EXPECT_EQ(rows("SELECT * FROM March"), "22.066666666666663");
    // IN (...) fixes the columns and their order, months without rows included.
    EXPECT_EQ(names("SELECT * FROM [Late first]"), "TYPE,3,1,12");
    EXPECT_EQ(rows("SELECT * FROM [Late first] WHERE TYPE = 1"), "1,3,5,Null");
    // The grid reads it as any statement of several tables: read-only.
    Dynaset grid(db, "SELECT * FROM [By month]");
    EXPECT_FALSE(grid.updatable());
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.columnName(3), "3");
}

TEST_F(SampleFile, AStoredCrosstabOfParametersReadsItsColumnsWithTheirValues) {
    db.CreateQueryDef("Type by month", "PARAMETERS [Reading type] Short; TRANSFORM Count(*) SELECT TYPE FROM R26 WHERE TYPE = [Reading type] "
                                        "AND READDATE < [Before] GROUP BY TYPE PIVOT Month(READDATE)");
    EXPECT_EQ(listed(db.Parameters("SELECT * FROM [Type by month]")), "Reading type 3 declared; Before 10");
    // The months the rows of those values hold are the columns: here January and February only.
    const ParameterValues values{{"Reading type", Value::text("1")}, {"Before", Value::text("2/20/2024")}};
    EXPECT_EQ(names("SELECT * FROM [Type by month]", values), "TYPE,1,2");
    EXPECT_EQ(rows("SELECT * FROM [Type by month]", values), "1,4,3");
    try {
        db.OpenRecordset("SELECT * FROM [Type by month]", {{"Reading type", Value::text("1")}});
        ADD_FAILURE() << "ran without a value for Before";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::TooFewParameters);
        EXPECT_NE(e.description().find("Expected 1. No value was given for 'Before'."), std::string::npos) << e.description();
    }
}

}  // namespace
