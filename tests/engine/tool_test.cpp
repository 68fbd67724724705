// The command-line shell over the engine, run as operators run it.

#include "support.h"

using namespace testsupport;

namespace {

struct Result {
    int status;
    std::string out, err;
};

// Pastes `args` into the shell line as it stands, so callers quote paths and statements
// themselves. `input` becomes standard input, and is empty when not given.
Result tool(const std::string& args, const std::string& input = "") {
    TempDir io;
    const std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    { std::ofstream(in) << input; }
    // The input stream above was closed at the end of its own block, so the text is on disk before
    // the shell opens it.
    const int rc = std::system((std::string("'") + TW_SQL_TOOL + "' " + args + " < '" + in + "' > '" + out + "' 2> '" + err + "'").c_str());
    // system() returns a wait status, not the exit code, hence WEXITSTATUS. Both files are read
    // before `io` goes out of scope.
    return {WEXITSTATUS(rc), readAll(out), readAll(err)};
}

}  // namespace

TEST(Tool, CreatesRunsAndPrintsRowsAndSchema) {
    TempDir dir;
    const std::string f = dir.file("d.mdb");
    ASSERT_EQ(tool("--create '" + f + "'").status, 0);
    {
        engine::Database db = ws().OpenDatabase(f);
        EXPECT_EQ(db.Version(), "2.0") << "the version of every file the program makes, as its New makes them";
        makeTable(db, "SITES", {{"SITE", engine::dbLong}, {"NAME", engine::dbText, 20}, {"CRNTDATE", engine::dbDate}});
        db.Close();
    }
    // One statement per line, with a blank line between that must cause neither output nor error.
    // The \t here is a real tab inside the stored value.
    Result r = tool("'" + f + "'",
                    "INSERT INTO SITES VALUES (2, 'b\tc', #12/31/1999 23:59:58#)\n\n"
                    "INSERT INTO SITES (SITE) VALUES (1)\n"
                    "SELECT * FROM SITES ORDER BY SITE\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Nulls print as nothing, so row 1 is "1" and two tabs. The tab in b<tab>c comes out as a
    // backslash and a t, which keeps it from looking like a column break.
    EXPECT_EQ(r.out, "SITE\tNAME\tCRNTDATE\n1\t\t\n2\tb\\tc\t1999-12-31 23:59:58\n");

    r = tool("'" + f + "' 'SELECT [NAME] FROM SITES WHERE SITE=2'");
    EXPECT_EQ(r.out, "NAME\nb\\tc\n");

    r = tool("--schema '" + f + "'");
    EXPECT_NE(r.out.find("table SITES\n  field SITE\ttype=4\tsize=4\trequired=0\tallowzerolength=0\tattributes=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("table MSysDb (system)"), std::string::npos);
}

TEST(Tool, ErrorsGoToStandardErrorWithTheirNumber) {
    TempDir dir;
    const std::string f = dir.file("d.mdb");
    Result r = tool("'" + f + "' 'SELECT 1'");
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // file does not exist yet, so the failure comes before the statement matters.
    EXPECT_EQ(r.err.rfind("error 3024: ", 0), 0u) << r.err;
    ASSERT_EQ(tool("--create '" + f + "'").status, 0);
    // Creating over an existing file is refused, even one the tool has just made.
    EXPECT_EQ(tool("--create '" + f + "'").err.rfind("error 3204: ", 0), 0u);
    r = tool("'" + f + "' 'SELECT * FROM NOWHERE'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error 3078: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Tool, ParamGivesParameterValuesAndNamesTheOnesWrongOrMissing) {
    TempDir dir;
    const std::string f = dir.file("d.mdb");
    ASSERT_EQ(tool("--create '" + f + "'").status, 0);
    {
        engine::Database db = ws().OpenDatabase(f);
        makeTable(db, "SITES", {{"SITE", engine::dbLong}, {"NAME", engine::dbText, 20}, {"CRNTDATE", engine::dbDate}});
        db.Execute("INSERT INTO SITES VALUES (1, 'One', #1/5/2024#)", engine::dbFailOnError);
        db.Execute("INSERT INTO SITES VALUES (2, 'Two', #2/5/2024#)", engine::dbFailOnError);
        // The parameter belongs to the stored query, so the tool has to find it through a SELECT
        // that merely names that query.
        db.CreateQueryDef("Since", "PARAMETERS [Forms]![Sites]![Since] DateTime; SELECT SITE FROM SITES WHERE CRNTDATE >= [Forms]![Sites]![Since]");
        db.Close();
    }
    const std::string query = " 'SELECT * FROM Since'";
    // The value names the parameter without brackets and is read month first: February 1 keeps
    // only row 2. Read as January 2, it would also let in row 1, dated January 5.
    Result r = tool("--param 'Forms!Sites!Since=2/1/2024' '" + f + "'" + query);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SITE\n2\n");
    // Repeated, after the file, for an action statement.
    r = tool("'" + f + "' --param 'Which=1' 'PARAMETERS [Which] Long; UPDATE SITES SET NAME = [New name] WHERE SITE = [Which]' "
             "--param \"New name=O'Neil\"");
    // [New name] is not declared in PARAMETERS and still takes its value. The apostrophe in O'Neil
    // must arrive as data, without ending a string in the statement.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tool("'" + f + "' 'SELECT NAME FROM SITES WHERE SITE = 1'").out, "NAME\nO'Neil\n");

    r = tool("'" + f + "'" + query);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error 3061: Too few parameters. Expected 1. No value was given for '[Forms]![Sites]![Since]'.\n");
    r = tool("--param 'Since=2/1/2024' --param 'Forms!Sites!Since=2/1/2024' '" + f + "'" + query);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error 3265: Item not found in this collection: the statement has no parameter 'Since' (its parameters: "
                     "'[Forms]![Sites]![Since]').\n");
    // One unknown name stops the statement, although the parameter it does have was given a value.
    EXPECT_EQ(r.out, "");
    r = tool("--param 'Forms!Sites!Since=someday' '" + f + "'" + query);
    EXPECT_EQ(r.err.rfind("error 3421: ", 0), 0u) << r.err;
    // A --param without an equals sign is a usage error with status 2, where a failed statement
    // gives 1.
    EXPECT_EQ(tool("--param Since '" + f + "'" + query).status, 2);

    // Statements read from standard input each take the values of the parameters they have.
    r = tool("--param 'Which=2' '" + f + "'",
             "UPDATE SITES SET NAME = 'x' WHERE SITE = [Which]\n"
             "SELECT SITE, NAME FROM SITES ORDER BY SITE\n");
    // The SELECT has no [Which], which is no error because the UPDATE took the value.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SITE\tNAME\n1\tO'Neil\n2\tx\n");
    r = tool("--param 'Which=1' --param 'Nobody=1' '" + f + "'", "SELECT NAME FROM SITES WHERE SITE = [Which]\n");
    EXPECT_EQ(r.status, 1);
    // The SELECT has already printed its row when the unused name is reported: that no statement
    // has it is known only once the input is read to its end.
    EXPECT_EQ(r.out, "NAME\nO'Neil\n");
    EXPECT_EQ(r.err, "error 3265: Item not found in this collection: no statement read has a parameter 'Nobody'.\n");
}
