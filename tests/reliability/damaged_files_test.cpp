// Damaged and strange files typed into either data-file box of the main window: each gives one
// clear message within a couple of seconds, the program goes on, and the file is left as it was.

#include <sqlite3.h>
#include <sys/stat.h>

#include <QLabel>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

#include "mainwindow/window_fixture.h"
#include "reliability/reliability.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

/// Every file under a folder with its bytes (a directory as "<dir>").
std::map<std::string, std::string> folderBytes(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        std::error_code ec;
        if (e.is_symlink(ec)) out[e.path().string()] = "<link>";
        else if (e.is_directory(ec)) out[e.path().string()] = "<dir>";
        else out[e.path().string()] = support::fileBytes(e.path().string());
    }
    return out;
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

struct StrangeFile {
    const char* what;
    /// Makes the file in the folder and returns the path to type.
    std::function<std::string(const support::TempFolder&)> make;
    /// Text the message must hold besides the label (the reason in words); nullptr for a file that
    /// opens (to be read; a write to it is refused later with its own message).
    const char* reason;
    bool needsPermissions = false;
};

class DamagedFilesTest : public WindowTest {};

TEST_F(DamagedFilesTest, EveryStrangeFileGivesAClearMessageQuicklyAndStaysAsItWas) {
    const auto good = [](const support::TempFolder& d, const std::string& name) {
        const std::string p = d.path(name);
        support::makeDataFile(p, {"SITES"});
        return p;
    };
    const StrangeFile cases[] = {
        {"an empty file", [](const support::TempFolder& d) { support::writeFile(d.path("empty.mdb"), ""); return d.path("empty.mdb"); }, "empty"},
        {"random bytes", [](const support::TempFolder& d) { support::writeFile(d.path("noise.mdb"), randomBytes(40000, 7)); return d.path("noise.mdb"); }, "not"},
        {"a truncated data file",
         [&](const support::TempFolder& d) {
             const std::string p = good(d, "cut.mdb");
             fs::resize_file(p, 3000);
             return p;
         }, "damaged"},
        {"a valid header over garbage",
         [&](const support::TempFolder& d) {
             const std::string p = good(d, "garbage.mdb");
             const std::string bytes = support::fileBytes(p);
             support::writeFile(p, bytes.substr(0, 100) + randomBytes(bytes.size() - 100, 11));
             return p;
         }, "damaged"},
        {"a directory", [](const support::TempFolder& d) { fs::create_directory(d.path("folder.mdb")); return d.path("folder.mdb"); }, ""},
        {"a symlink loop",
         [](const support::TempFolder& d) {
             fs::create_symlink(d.path("loop2.mdb"), d.path("loop1.mdb"));
             fs::create_symlink(d.path("loop1.mdb"), d.path("loop2.mdb"));
             return d.path("loop1.mdb");
         }, ""},
        {"a path in a folder that does not exist", [](const support::TempFolder& d) { return d.path("no such folder/a.mdb"); }, ""},
        {"a named pipe", [](const support::TempFolder& d) { mkfifo(d.path("pipe.mdb").c_str(), 0600); return d.path("pipe.mdb"); }, "named pipe"},
        {"a file without read permission",
         [&](const support::TempFolder& d) {
             const std::string p = good(d, "unreadable.mdb");
             fs::permissions(p, fs::perms::none);
             return p;
         }, "permission", true},
        {"a file without write permission",
         [&](const support::TempFolder& d) {
             const std::string p = good(d, "readonly.mdb");
             fs::permissions(p, fs::perms::owner_read);
             return p;
         }, nullptr, true},
    };
    for (const StrangeFile& c : cases) {
        for (int side : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + " in box " + std::to_string(side));
            support::TempFolder folder;
            const auto open = [&] {
                const std::string path = c.make(folder);
                const auto before = folderBytes(folder.path());
                start();
                window->txt_mdbfile(side)->setText(q(path));
                if (c.reason) dialogs.expectMessages(1);
                const auto t0 = std::chrono::steady_clock::now();
                const bool opened = window->OpenDataFile(side);
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // "Within a couple of seconds", with room for a sanitized build on a busy machine;
                // a hang would take far longer.
                EXPECT_LT(seconds, 10.0);
                EXPECT_EQ(opened, c.reason == nullptr);
                if (c.reason) {
                    ASSERT_EQ(dialogs.boxes().size(), 1u);
                    const QString text = dialogs.boxes()[0].text;
                    EXPECT_TRUE(text.endsWith("Tabwright32:OpenDataBase: " + q(path))) << text.toStdString();
                    EXPECT_TRUE(text.contains(c.reason, Qt::CaseInsensitive)) << text.toStdString();
                    EXPECT_GT(text.indexOf('\n'), 10) << "no reason given: " << text.toStdString();
                    EXPECT_TRUE(plain(window->lbl_open[side]));
                }
                window.reset();
                engine::Databases databases = engine::DBEngine::instance().Workspaces(0).GetDatabases();
                while (databases.Count() > 0) databases.Item(0).Close();
                EXPECT_EQ(folderBytes(folder.path()), before);
                if (c.needsPermissions) fs::permissions(path, fs::perms::owner_all);
                dialogs.clear();
            };
            // Root reads and writes every file: as root, the permission cases run as another user.
            if (c.needsPermissions)
                support::asUnprivileged(folder.path(), open);
            else
                open();
        }
    }
}

TEST_F(DamagedFilesTest, AFileHeldLockedByAnotherProgramIsReportedAfterAShortWait) {
    const std::string path = dir.path("held.mdb");
    support::makeDataFile(path, {"SITES"});
    reliability::Holder holder(path, "INSERT INTO SITES (ID) VALUES (1)");
    const std::string bytes = support::fileBytes(path);
    for (int side : {0, 1}) {
        start();
        window->txt_mdbfile(side)->setText(q(path));
        dialogs.expectMessages(1);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(window->OpenDataFile(side));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);  // a short wait, with room for a busy machine
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.contains("locked")) << dialogs.boxes()[0].text.toStdString();
        dialogs.clear();
        window.reset();
    }
    holder.release();
    // The holder's insert was never committed: the file is as it was, and sound.
    reliability::expectSound(path);
    EXPECT_EQ(reliability::one(path, "SELECT count(*) FROM SITES"), "0");
}

TEST_F(DamagedFilesTest, NamesWithBlanksAndNonAsciiLettersOpenInEitherBox) {
    const std::string first = dir.path("Feld Daten Ü 2024.mdb"), second = dir.path("données été/Ñandú b.mdb");
    fs::create_directories(fs::path(second).parent_path());
    support::makeDataFile(first, {"SITES", "Réglé"});
    support::makeDataFile(second, {"ORDERS"});
    start();
    window->txt_mdbfile(0)->setText(q(first));
    window->txt_mdbfile(1)->setText(q(second));
    EXPECT_TRUE(window->OpenDataFile(0));
    EXPECT_TRUE(window->OpenDataFile(1));
    EXPECT_TRUE(window->LoadTableList());
    EXPECT_EQ(entries(window->lst_tables()), QStringList({"Réglé", "SITES"}));
    EXPECT_TRUE(window->LoadRHTableList());
    EXPECT_EQ(entries(window->lst_RHtables()), QStringList({"ORDERS"}));
}

}  // namespace
