// Opening, creating, closing, compacting and repairing data files.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support.h"
#include "support/unprivileged.h"

using namespace engine;
using namespace testsupport;

// Tests the life of a data file through the engine's own objects, from creating and opening to
// compacting, repairing and closing. Each test works in a TempDir of its own, and many look at the
// result again with SQL that `shell` runs on the same path, so what reached the disk is checked
// apart from what the objects report. Refusals are checked by error number, often followed by a
// look at the file. Two tests count the workspace's open databases exactly, so a database left
// open there would upset them. The named pipe test works in child processes, because a blocked
// open would hang instead of failing.
TEST(Files, CreateMakesVersionedFileThatOpensAgain) {
    TempDir dir;
    const std::string path = dir.file("new.mdb");
    Database db = ws().CreateDatabase(path, dbLangGeneral, dbVersion20);
    EXPECT_EQ(db.Name(), path);
    EXPECT_EQ(db.Version(), "2.0");
    EXPECT_TRUE(db.Updatable());
    db.Close();
    EXPECT_FALSE(db.isOpen());
    Database again = ws().OpenDatabase(path);
    EXPECT_EQ(again.Version(), "2.0");
    EXPECT_EQ(shell(path, "SELECT Value FROM MSysDb WHERE Property='Locale';"), dbLangGeneral);
    EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
    again.Close();
}

// The new file is made without a rollback journal; the database it returns keeps one for every
// change after that, so that a change cut short by a crash is undone.
TEST(Files, ChangesToANewFileAreJournaled) {
    TempDir dir;
    const std::string path = dir.file("new.mdb");
    Database db = ws().CreateDatabase(path, dbLangGeneral, dbVersion20);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    db.BeginTrans();
    db.Execute("CREATE TABLE T (A LONG)");
    db.Execute("INSERT INTO T (A) VALUES (1)");
    // In SQLite's delete mode the journal exists only from a transaction's first write until its
    // end, so it has to be looked for here, before the rollback.
    EXPECT_TRUE(std::filesystem::exists(path + "-journal"));
    db.Rollback();
    // The table was made inside the transaction, so the rollback takes back its design as well as
    // its row.
    EXPECT_FALSE(db.GetTableDefs().Exists("T"));
    db.Close();
    // SQLite stores only the WAL mode in the file itself. A fresh connection that answers "delete"
    // therefore shows that creating the file did not leave it in WAL mode.
    EXPECT_EQ(shell(path, "PRAGMA journal_mode;"), "delete");
    EXPECT_EQ(shell(path, "PRAGMA integrity_check;"), "ok");
}

TEST(Files, CreateOverExistingFileIsRefusedAndLeavesItAlone) {
    TempDir dir;
    const std::string path = dir.file("old.mdb");
    { std::ofstream(path) << "precious"; }
    // The braces above end the stream's life, so the text is on disk before the engine looks at
    // the path.
    EXPECT_JET_ERROR(ws().CreateDatabase(path, dbLangGeneral), err::DatabaseExists);
    EXPECT_EQ(readAll(path), "precious");
    // The path is unused, so the error can come only from the locale, and the check after it shows
    // that the locale is refused before a file is left behind.
    EXPECT_JET_ERROR(ws().CreateDatabase(dir.file("x.mdb"), "nonsense"), err::BadLocale);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.mdb")));
}

TEST(Files, LocaleOfANewFile) {
    TempDir dir;
    struct Case {
        const char* locale;
        bool valid;
    };
    // The keys and the hex digits may be in either case, a closing semicolon or a further key may
    // follow, and CP and COUNTRY may have different lengths. LANGID needs exactly four hex digits:
    // 0x0409 passes, 0x409 and 0x04090 do not. An empty number, a hex COUNTRY, a line break at the
    // end and a start without the semicolon are refused too.
    const Case cases[] = {
        {";LANGID=0x0409;CP=1252;COUNTRY=0", true},   {";langid=0X04aF;cp=1;country=12", true}, {";LANGID=0x0409;CP=1252;COUNTRY=0;X=1", true},
        {";LANGID=0x0409;CP=1252;COUNTRY=0;", true},  {"", false},                              {";LANGID=0x409;CP=1252;COUNTRY=0", false},
        {";LANGID=0x04090;CP=1252;COUNTRY=0", false}, {";LANGID=0x0409;CP=;COUNTRY=0", false},  {";LANGID=0x0409;CP=1252;COUNTRY=", false},
        {";LANGID=0x0409;CP=1252;COUNTRY=0x", false}, {";LANGID=0x0409;CP=1252;COUNTRY=0;\n", false}, {"LANGID=0x0409;CP=1252;COUNTRY=0", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // A new name for each case keeps a file made by an earlier one from turning the expected
        // result into DatabaseExists.
        const std::string path = dir.file("f" + std::to_string(n++) + ".mdb");
        if (c.valid) {
            ws().CreateDatabase(path, c.locale).Close();
            EXPECT_TRUE(std::filesystem::exists(path));
        } else {
            EXPECT_JET_ERROR(ws().CreateDatabase(path, c.locale), err::BadLocale);
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

struct BadOpen {
    const char* what;
    int number;
};

TEST(Files, BadPathsGiveTheirOwnErrorAndChangeNothing) {
    TempDir dir;
    const std::string text = dir.file("notes.mdb");
    { std::ofstream(text) << "just some text that is long enough to have a header"; }
    // SQLite by itself accepts a file of no length as a new, empty database, so refusing this one
    // is up to the engine.
    const std::string empty = dir.file("empty.mdb");
    { std::ofstream out(empty); }
    // The text starts with a null character, so its length is given outright: 4 + 15 + 4 = 23
    // bytes. A plain literal would end at the first null and write nothing. The file has the start
    // of a Jet file but no pages, and that is not enough to open it.
    const std::string jet = dir.file("jet.mdb");
    { std::ofstream(jet) << std::string("\0\1\0\0Standard Jet DB\0\0\0\0", 23); }
    std::filesystem::create_directory(dir.file("folder.mdb"));
    const std::string quoted = "\"" + dir.file("a.mdb") + "\"";
    const std::vector<std::pair<std::string, int>> cases = {
        {dir.file("missing.mdb"), err::FileNotFound},
        {dir.file("no/such/folder/a.mdb"), err::NotOpenable},
        {dir.file("folder.mdb"), err::NotOpenable},
        {text, err::UnrecognizedFormat},
        {empty, err::UnrecognizedFormat},
        {jet, err::UnrecognizedFormat},
        {quoted, err::NotOpenable},
        {"", err::FileNotFound},
    };
    for (auto& [path, number] : cases) {
        SCOPED_TRACE(path);
        // Folders and paths where nothing exists give an empty text here, as does the file of no
        // length, so the comparison after the open runs only for files that had content.
        const std::string before = std::filesystem::is_regular_file(path) ? readAll(path) : "";
        try {
            ws().OpenDatabase(path);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), number) << e.description();
            // An empty path would be found at position 0 of any description, so the check would
            // prove nothing for it.
            if (!path.empty()) {
                EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
            }
        }
        if (!before.empty()) {
            EXPECT_EQ(readAll(path), before);
        }
    }
    // A refused open must not stay in the workspace's list. The count also includes databases left
    // open by other code in the same workspace.
    EXPECT_EQ(ws().GetDatabases().Count(), 0);
}

TEST(Files, UnreadableFileIsRefused) {
    TempDir dir;
    // Permission bits do not stop root, so with root's rights the open below would succeed and the
    // test would fail.
    support::asUnprivileged(dir.path().string(), [&] {
        const std::string path = dir.file("locked.mdb");
        create(path).Close();
        chmod(path.c_str(), 0);
        EXPECT_JET_ERROR(ws().OpenDatabase(path), err::FileLocked);
    });
}

TEST(Files, DatabasesListsOpenFilesInOrderByExactName) {
    TempDir dir;
    Database a = create(dir.file("a.mdb"));
    Database b = create(dir.file("b.mdb"));
    Database a2 = ws().OpenDatabase(dir.file("a.mdb"));
    // The collection is live: the same object counts 3 now and 2 after `a` is closed, without
    // being fetched again.
    Databases open = ws().GetDatabases();
    ASSERT_EQ(open.Count(), 3);
    EXPECT_TRUE(open.Item(0).same(a));
    EXPECT_TRUE(open.Item(1).same(b));
    EXPECT_TRUE(open.Item(dir.file("b.mdb")).same(b));
    // File names are matched letter for letter here, while the table lookup below finds "T" under
    // the name "t".
    EXPECT_JET_ERROR(open.Item(dir.file("B.MDB")), err::ItemNotFound);
    // Two objects on one file see each other's changes.
    TableDef t = a.CreateTableDef("T");
    t.GetFields().Append(t.CreateField("F", dbLong));
    a.GetTableDefs().Append(t);
    EXPECT_EQ(a2.GetTableDefs().Item("t").Name(), "T");
    a.Close();
    EXPECT_EQ(open.Count(), 2);
    // Closing a database also ends the objects taken from it: `t` came from `a` and fails with it,
    // although `a2` still has the same file open.
    EXPECT_JET_ERROR(a.GetTableDefs(), err::ObjectInvalid);
    EXPECT_JET_ERROR(t.Name(), err::ObjectInvalid);
    b.Close();
    a2.Close();
}

TEST(Files, AFileOpenedToReadOnlyListsWhatOthersMakeAndRefusesEveryChange) {
    TempDir dir;
    const std::string path = dir.file("a.mdb");
    Workspace& ws = DBEngine::instance().Workspaces(0);
    Database writer = ws.CreateDatabase(path, dbLangGeneral);
    makeTable(writer, "SITES", {{"SITE", dbLong}, {"NAME", dbText, 50}});
    writer.Execute("INSERT INTO SITES (SITE, NAME) VALUES (1, 'North')", dbFailOnError);
    Database reader = ws.OpenDatabase(path, true);
    // The mode belongs to the connection and not to the file, so `writer` can go on changing what
    // `reader` may only read.
    EXPECT_TRUE(reader.OpenedReadOnly());
    EXPECT_FALSE(writer.OpenedReadOnly());
    EXPECT_FALSE(reader.Updatable());
    EXPECT_EQ(reader.GetTableDefs().Item("SITES").GetFields().Count(), 2);
    // What the other connection makes afterwards is seen.
    makeTable(writer, "R12", {{"READDATE", dbDate}});
    reader.GetTableDefs().Refresh();
    EXPECT_TRUE(reader.GetTableDefs().Exists("R12"));
    // Two answers are kept: the names in the schema, which a made or dropped table would change,
    // and the row count of SITES, which the insert would change.
    const std::string before = shell(path, "SELECT group_concat(name) FROM sqlite_master; SELECT count(*) FROM SITES;");
    // The changes go both through SQL and through the table objects, since a refusal in Execute
    // alone would not cover Append and Delete.
    const std::function<void()> changes[] = {
        [&] { reader.Execute("INSERT INTO SITES (SITE, NAME) VALUES (2, 'South')", dbFailOnError); },
        [&] { reader.Execute("CREATE TABLE R19 (READDATE DATETIME)", dbFailOnError); },
        [&] { reader.Execute("DROP TABLE R12", dbFailOnError); },
        [&] { makeTable(reader, "R26", {{"READDATE", dbDate}}); },
        [&] { reader.GetTableDefs().Delete("R12"); },
    };
    for (const auto& change : changes) {
        try {
            change();
            ADD_FAILURE() << "a change through a connection opened to read only was not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), err::ReadOnly);
            EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
        }
    }
    EXPECT_EQ(shell(path, "SELECT group_concat(name) FROM sqlite_master; SELECT count(*) FROM SITES;"), before);
    reader.Close();
    writer.Close();
}

TEST(Files, AFileOpenedToReadOnlyIsOpenedAgainToReadOnlyWhenAnotherFileTakesItsPlace) {
    TempDir dir;
    const std::string path = dir.file("a.mdb"), copy = dir.file("copy.mdb");
    Workspace& ws = DBEngine::instance().Workspaces(0);
    {
        Database writer = ws.CreateDatabase(path, dbLangGeneral);
        makeTable(writer, "SITES", {{"SITE", dbLong}});
        writer.Close();
    }
    Database reader = ws.OpenDatabase(path, true);
    EXPECT_FALSE(reader.GetTableDefs().Exists("R12"));
    // A compacted copy with one table more is put in the file's place, as a compaction does.
    DBEngine::instance().CompactDatabase(path, copy);
    {
        // The new table goes into the copy only, so seeing R12 later through `reader` proves that
        // it has moved to the new file.
        Database other = ws.OpenDatabase(copy);
        makeTable(other, "R12", {{"READDATE", dbDate}});
        other.Close();
    }
    // After the rename, a descriptor that is already open still belongs to the old file. Without
    // opening the path again, the reader would go on showing the old tables.
    std::filesystem::rename(copy, path);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the file's identity is compared every tenth of a second
    reader.GetTableDefs().Refresh();
    EXPECT_TRUE(reader.GetTableDefs().Exists("R12"));
    // The second open has to keep the mode of the first. If the mode were lost, this DROP would
    // succeed and the count below would be 0.
    EXPECT_JET_ERROR(reader.Execute("DROP TABLE R12", dbFailOnError), err::ReadOnly);
    EXPECT_EQ(shell(path, "SELECT count(*) FROM sqlite_master WHERE name='R12';"), "1");
    reader.Close();
}

TEST(Files, FieldsReadBeforeOurOwnTableChangesFollowAnotherObjectsChange) {
    TempDir dir;
    const std::string path = dir.file("a.mdb");
    Database a = create(path);
    Database other = ws().OpenDatabase(path);
    auto makeTable = [](Database& db, const std::string& name) {
        TableDef t = db.CreateTableDef(name);
        t.GetFields().Append(t.CreateField("F", dbLong));
        db.GetTableDefs().Append(t);
    };
    makeTable(a, "T");
    EXPECT_EQ(a.GetTableDefs().Item("T").GetFields().Count(), 1);
    // Our own new tables leave T's fields as read...
    makeTable(a, "U");
    a.GetTableDefs().Delete("U");
    EXPECT_EQ(a.GetTableDefs().Item("T").GetFields().Count(), 1);
    // ...but a field added through another object is seen, also right after a change of our own.
    makeTable(a, "V");
    // This change comes straight after one that `a` made itself. If `a` took every change in the
    // file since its last read for its own, it would keep the old single field of T.
    TableDef t = other.GetTableDefs().Item("T");
    t.GetFields().Append(t.CreateField("G", dbText, 10));
    // No Refresh is called before this, so opening the recordset must notice by itself that T's
    // design has changed.
    Recordset rows = a.OpenRecordset("SELECT * FROM T");
    EXPECT_EQ(rows.GetFields().Count(), 2);
    rows.Close();
    Fields f = a.GetTableDefs().Item("T").GetFields();
    ASSERT_EQ(f.Count(), 2);
    EXPECT_EQ(f.Item(1).Name(), "G");
    // A table dropped and made again under the same name shows its new fields.
    a.GetTableDefs().Delete("V");
    // The first V had one field and this one has two, so fields remembered under the name alone
    // would show as a count of 1.
    TableDef v = a.CreateTableDef("V");
    v.GetFields().Append(v.CreateField("X", dbDate));
    v.GetFields().Append(v.CreateField("Y", dbDate));
    a.GetTableDefs().Append(v);
    EXPECT_EQ(a.GetTableDefs().Item("V").GetFields().Count(), 2);
    other.Close();
    a.Close();
}

TEST(Files, CompactWritesACopyAndRefusesAnExistingDestination) {
    TempDir dir;
    const std::string src = dir.file("data.mdb"), dst = dir.file("TEMP.MDB");
    Database db = create(src);
    TableDef t = db.CreateTableDef("SITES");
    t.GetFields().Append(t.CreateField("SITE", dbLong));
    t.GetFields().Append(t.CreateField("NAME", dbText, 40));
    db.GetTableDefs().Append(t);
    Index pk = t.CreateIndex("PrimaryKey");
    pk.SetPrimary(true);
    pk.GetFields().Append(pk.CreateField("SITE"));
    t.GetIndexes().Append(pk);
    // With dbFailOnError a failed insert raises an error at once, instead of showing up only later
    // as a count below 50.
    for (int i = 1; i <= 50; ++i) db.Execute("INSERT INTO SITES (SITE, NAME) VALUES (" + std::to_string(i) + ", 'Site " + std::to_string(i) + "')", dbFailOnError);
    db.Close();

    DBEngine::instance().CompactDatabase(src, dst);
    Database copy = ws().OpenDatabase(dst);
    EXPECT_EQ(copy.GetTableDefs().Item("SITES").RecordCount(), 50);
    EXPECT_TRUE(copy.GetTableDefs().Item("SITES").GetIndexes().Item("PrimaryKey").Primary());
    copy.Close();
    EXPECT_EQ(shell(dst, "PRAGMA integrity_check;"), "ok");

    { std::ofstream(dir.file("other.mdb")) << "keep me"; }
    EXPECT_JET_ERROR(DBEngine::instance().CompactDatabase(src, dir.file("other.mdb")), err::DatabaseExists);
    EXPECT_EQ(readAll(dir.file("other.mdb")), "keep me");
    // The source is itself an existing file, so compacting onto it is refused like any other taken
    // name. Compacting in place means writing a copy and then renaming it, as the read-only test
    // above does.
    EXPECT_JET_ERROR(DBEngine::instance().CompactDatabase(src, src), err::DatabaseExists);
}

TEST(Files, RepairChecksAndRebuildsIndexes) {
    TempDir dir;
    const std::string path = dir.file("r.mdb");
    Database db = create(path);
    makeTable(db, "T", {{"A", dbLong}});
    db.Close();
    // The file is sound, so this shows only that a repair accepts such a file without an error.
    EXPECT_NO_THROW(DBEngine::instance().RepairDatabase(path));
    EXPECT_JET_ERROR(DBEngine::instance().RepairDatabase(dir.file("missing.mdb")), err::FileNotFound);
}

TEST(Files, PlainSqliteFileOpensWithItsTablesFieldsAndIndexes) {
    TempDir dir;
    const std::string path = dir.file("plain.db");
    shell(path, "CREATE TABLE people (id INTEGER PRIMARY KEY, name VARCHAR(30) NOT NULL, born DATE, score REAL, photo BLOB, notes TEXT);"
                "CREATE UNIQUE INDEX people_name ON people(name DESC);"
                "INSERT INTO people VALUES (1, 'Ann', '1990-02-03', 1.5, x'00ff', NULL);");
    Database db = ws().OpenDatabase(path);
    TableDef t = db.GetTableDefs().Item("People");
    Fields f = t.GetFields();
    ASSERT_EQ(f.Count(), 6);
    // SQLite numbers an INTEGER PRIMARY KEY itself, hence a Long with the auto-increment flag. The
    // flag is masked out because other attribute bits may be set beside it.
    EXPECT_EQ(f.Item(0).Type(), dbLong);
    EXPECT_EQ(f.Item(0).Attributes() & dbAutoIncrField, dbAutoIncrField);
    // The declared type decides: VARCHAR(30) becomes Text of size 30, while TEXT without a length
    // becomes a Memo.
    EXPECT_EQ(f.Item(1).Type(), dbText);
    EXPECT_EQ(f.Item(1).Size(), 30);
    EXPECT_TRUE(f.Item(1).Required());
    EXPECT_EQ(f.Item("born").Type(), dbDate);
    EXPECT_EQ(f.Item("score").Type(), dbDouble);
    EXPECT_EQ(f.Item("photo").Type(), dbLongBinary);
    EXPECT_EQ(f.Item("notes").Type(), dbMemo);
    Index i = t.GetIndexes().Item("people_name");
    EXPECT_TRUE(i.Unique());
    ASSERT_EQ(i.GetFields().Count(), 1);
    EXPECT_EQ(i.GetFields().Item(0).Name(), "name");
    EXPECT_EQ(i.GetFields().Item(0).Attributes(), dbDescending);
    db.Close();
}

namespace {

// Runs `work` in a child process, which is killed when it has not ended after `seconds`; returns
// what it threw ("<number>|<description>"), "no error", or "did not end".
std::string outcomeWithin(double seconds, const std::function<void()>& work) {
    // The pipe brings the child's result back. A process is used because one that is stuck in an
    // open can be killed from outside, which a thread cannot.
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string said = "no error";
        try {
            work();
        } catch (const Error& e) {
            said = std::to_string(e.number()) + "|" + e.description();
        }
        (void)!write(out[1], said.data(), said.size());
        // Returning would run the rest of the test a second time in the child, and exit() would
        // also flush output buffers copied from the parent.
        _exit(0);
    }
    // The parent has to give up its own writing end, or the read loop below would never reach the
    // end of the data.
    close(out[1]);
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        // With WNOHANG the call gives 0 while the child still runs and its id once it has ended.
        // Reading starts only after that, so the child's text has to fit in the pipe's buffer, or
        // the child would wait in write() until it is killed.
        ended = waitpid(child, nullptr, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(child, SIGKILL);
        // This wait blocks, but only briefly after SIGKILL, and it keeps the dead child from
        // staying behind as a zombie.
        waitpid(child, nullptr, 0);
        close(out[0]);
        return "did not end";
    }
    std::string said;
    char buf[1024];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    return said;
}

}  // namespace

// A named pipe in the place of a data file or of a linked table's file is refused at once; nothing
// waits on it for a writer that never comes.
TEST(Files, NamedPipeIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string pipePath = dir.file("pipe.mdb"), linked = dir.file("linked.mdb"), data = dir.file("data.mdb");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    {
        // The link is made while its file is still an ordinary data file, because appending a link
        // looks at the file: the last case below expects that very step to be refused for a pipe.
        Database source = ws().CreateDatabase(linked, dbLangGeneral);
        source.Execute("CREATE TABLE SITES (SITE LONG)", dbFailOnError);
        source.Close();
        Database db = ws().CreateDatabase(data, dbLangGeneral);
        TableDef t = db.CreateTableDef("LINKED");
        t.SetConnect(";DATABASE=" + linked + ";");
        t.SetSourceTableName("SITES");
        db.GetTableDefs().Append(t);
        db.Close();
    }
    // The link's file is then put aside and a pipe made in its place.
    std::filesystem::remove(linked);
    ASSERT_EQ(mkfifo(linked.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<void()> work;
        // The path the message must name. For the two cases that use the link it is the linked
        // file, not the data file that was opened.
        std::string named;
    };
    const Case cases[] = {
        {"open", [&] { ws().OpenDatabase(pipePath); }, pipePath},
        {"compact", [&] { DBEngine::instance().CompactDatabase(pipePath, dir.file("copy.mdb")); }, pipePath},
        {"repair", [&] { DBEngine::instance().RepairDatabase(pipePath); }, pipePath},
        {"read a link", [&] { ws().OpenDatabase(data).OpenRecordset("SELECT * FROM LINKED"); }, linked},
        {"write a link", [&] { ws().OpenDatabase(data).Execute("INSERT INTO LINKED (SITE) VALUES (1)", dbFailOnError); }, linked},
        {"make a link", [&] {
             Database db = ws().OpenDatabase(data);
             TableDef t = db.CreateTableDef("AGAIN");
             t.SetConnect(";DATABASE=" + pipePath + ";");
             t.SetSourceTableName("SITES");
             db.GetTableDefs().Append(t);
         }, pipePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Five seconds is only the limit for a hang; a refusal ends the wait within about 10 ms of
        // the child's end.
        const std::string said = outcomeWithin(5.0, c.work);
        // The first five characters are the four digits and the separator, so "no error" and "did
        // not end" fail here too, with the whole text shown.
        EXPECT_EQ(said.substr(0, 5), "3044|") << said;
        EXPECT_NE(said.find("'" + c.named + "' is a named pipe"), std::string::npos) << said;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.mdb")));
}

// A second open of a file that a transaction of ours is writing must not take that transaction's
// locks away: another program then could write into the file in the middle of it.
TEST(Files, OpeningAFileAgainKeepsTheLocksOfAWriteInProgress) {
    TempDir dir;
    const std::string path = dir.file("locks.mdb");
    Database db = ws().CreateDatabase(path, dbLangGeneral, dbVersion20);
    db.Execute("CREATE TABLE T (A LONG)");
    db.BeginTrans();
    db.Execute("INSERT INTO T (A) VALUES (1)");
    // POSIX record locks belong to the process, and closing any descriptor of a file drops all the
    // locks the process holds on it. Even a short look at the file during this open could
    // therefore release the transaction's locks.
    Database again = ws().OpenDatabase(path);
    // BEGIN IMMEDIATE asks for the write lock at once, so the shell is turned away only while the
    // transaction still holds its own.
    EXPECT_EQ(shell(path, "BEGIN IMMEDIATE;"), "Runtime error near line 1: database is locked (5)");
    // The second object is closed before the commit, so the commit also has to work after that
    // close.
    again.Close();
    db.CommitTrans();
    EXPECT_EQ(shell(path, "SELECT A FROM T;"), "1");
    db.Close();
}
