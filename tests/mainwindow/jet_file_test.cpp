// A Jet file in the first box: the program only reads it, so every command that would change it is
// refused before it asks anything, and a failed copy into it leaves no handle behind.

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "schema/queries_page.h"
#include "schema/tables_page.h"
#include "transfer/data_page.h"
#include "ui/widgets.h"
#include "upkeep/repair_page.h"
#include "window_fixture.h"

namespace {

class JetFileTest : public WindowTest {
protected:
    std::string jet, data;

    void SetUp() override {
        const std::string fixture = std::string(TW_JET_FIXTURES) + "/products-jet3.mdb";
        if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "no Jet fixtures in " << TW_JET_FIXTURES;
        // A copy in the test's folder: nothing here may write beside the shared fixtures.
        jet = dir.path("products.mdb");
        std::filesystem::copy_file(fixture, jet);
        data = dir.path("data.mdb");
        support::makeDataFile(data, {"SITES"});
        start(q(jet));
    }
    void pick(QListWidget* list, const QString& text) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == text) return ui::selectRow(list, i);
        FAIL() << "no entry " << text.toStdString();
    }
};

TEST_F(JetFileTest, ChangesAreRefusedBeforeAnyQuestion) {
    const std::string bytes = support::fileBytes(jet);
    const QString readOnly = q("The file '" + jet + "' is a Jet database file, opened read-only");
    struct Case {
        const char* what;
        int page;
        std::function<void()> command;
        QString label;  // "" for a plain message with the description alone
    };
    const Case cases[] = {
        {"Delete table", database::PageTables, [&] { pick(window->lst_tables(), "Products"); window->tablesPage->cmd_DeleteTable->click(); }, ""},
        {"Delete query", database::PageQueries, [&] { window->queriesPage->cmd_deletequery->click(); }, ""},
        {"Compact", database::PageRepair, [&] { window->repairPage->Cmd_Compact->click(); }, q("\nTabwright32:CompactDatabase " + jet)},
        {"Repair", database::PageRepair, [&] { window->repairPage->Cmd_Repair->click(); }, q("\nTabwright32:RepairDatabase " + jet)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->showPage(c.page);
        dialogs.clear();
        dialogs.expectMessages(1);
        c.command();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        const support::Box& box = dialogs.boxes()[0];
        EXPECT_TRUE(box.text.startsWith(readOnly)) << box.text.toStdString();
        EXPECT_EQ(box.buttons, ui::Buttons::Ok) << "a refusal, not a question";
        if (c.label.isEmpty()) EXPECT_FALSE(box.text.contains("Tabwright32:"));
        else EXPECT_TRUE(box.text.endsWith(c.label)) << box.text.toStdString();
    }
    EXPECT_EQ(support::fileBytes(jet), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir.path("TEMP.MDB")));
}

// A copy into the Jet file fails (it is only read), and the data file it read from is held by no
// other handle than its own connection afterwards.
TEST_F(JetFileTest, AFailedCopyIntoTheJetFileLeavesNoHandleOnTheOtherFile) {
    const auto handlesOn = [](const std::string& path) {
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(fd.path(), ec).string() == path) ++n;
        }
        return n;
    };
    window->txt_mdbfile(1)->setText(q(data));
    window->LoadMainList();
    // Its own connection, and this program's hold on it: no other program of ours replaces it meanwhile.
    ASSERT_EQ(handlesOn(data), 2);
    pick(window->lst_RHtables(), "SITES");
    dialogs.answerMessage(ui::Answer::Ok);  // the copy's question
    dialogs.expectMessages(1);              // its failure
    window->dataPage->cmd_copy[1]->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.contains("read-only")) << dialogs.boxes()[1].text.toStdString();
    EXPECT_EQ(handlesOn(data), 2);
}

}  // namespace
