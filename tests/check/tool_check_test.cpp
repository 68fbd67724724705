// tabwright-sql --check as a script runs it: what it prints and its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/data_files.h"
#include "support/raw_sql.h"
#include "support/temp_folder.h"
#include "tools/sample.h"

namespace {

struct CommandRun {
    int status;
    std::string out, err;
};

// std::system hands back only a wait status, so the text has to travel through files: each stream
// is redirected to its own file in dir and read once the command has ended. The file names are
// fixed, so a later call in the same folder replaces the earlier output. Single quotes keep a path
// with spaces as one shell word.
CommandRun checkCommand(const support::TempFolder& dir, const std::string& file) {
    const std::string out = dir.path("out.txt"), err = dir.path("err.txt");
    const int rc = std::system((std::string("'") + TW_SQL_TOOL + "' --check '" + file + "' > '" + out + "' 2> '" + err + "'").c_str());
    return {WEXITSTATUS(rc), support::fileBytes(out), support::fileBytes(err)};
}

TEST(CheckCommand, ExitStatusSaysNothingFoundFindingsOrCouldNotCheck) {
    support::TempFolder dir;
    const std::string file = dir.path("FIELD.MDB");
    tools::makeSample(file, 3);
    CommandRun sound = checkCommand(dir, file);
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.out, "Nothing found in " + file + ": the file fits together.\n");

    // Only the row of SITES goes; the table R26 stays with its 15 rows, which turns the status
    // from 0 to 1.
    support::rawSql(file, "DELETE FROM SITES WHERE SITE=26");
    CommandRun found = checkCommand(dir, file);
    EXPECT_EQ(found.status, 1) << found.err;
    EXPECT_EQ(found.out, "Readings table of no site: R26\n"
                         "    The readings table R26 (15 rows) belongs to no site: no row of SITES names it in FROM, so its readings are "
                         "never listed, charted or moved.\n"
                         "    Mend in the program (File > Check File...): Attach to a site...\n"
                         "1 finding in " + file + ".\n");

    for (const std::string& bad : {dir.path("MISSING.MDB"), dir.path("notes.txt")}) {
        SCOPED_TRACE(bad);
        support::writeFile(dir.path("notes.txt"), "not a data file\n");
        CommandRun refused = checkCommand(dir, bad);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        // rfind with position 0 can match only at the start, so 0 means the message begins this
        // way; the reason after the colon may vary.
        EXPECT_EQ(refused.err.rfind("Could not check " + bad + ": ", 0), 0u) << refused.err;
    }
}

}  // namespace
