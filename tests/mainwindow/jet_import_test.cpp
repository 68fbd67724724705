// File > Import Jet File...: the operator picks a Jet file and a new data file, sees the progress,
// may stop it, reads the report, and may open the new file as the first data file.

#include <QApplication>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "window_fixture.h"

namespace {

using JetImportTest = WindowTest;

const std::string kProducts = std::string(TW_JET_FIXTURES) + "/products-jet3.mdb";

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body; inside a helper it would end only the helper.
#define REQUIRE_FIXTURES() \
    if (!std::filesystem::exists(kProducts)) GTEST_SKIP() << "no Jet fixtures in " << TW_JET_FIXTURES

// Menu positions and mnu_File indexes differ from here on: the separator is item 8 but
// mnu_File[6], and Exit is item 9 but mnu_File[7]. Code that uses the mnu_File numbers depends on
// them staying so.
TEST_F(JetImportTest, TheItemStandsBeforeExitAndTheOtherItemsKeepTheirPlaces) {
    start();
    const QList<QAction*> items = window->mFile->actions();
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[6], window->mnu_File_Check);
    EXPECT_EQ(items[7], window->mnu_File_ImportJet);
    EXPECT_EQ(items[7]->text(), "&Import Jet File...");
    EXPECT_EQ(items[8], window->mnu_File[6]);  // the separator before Exit
    EXPECT_EQ(items[9], window->mnu_File[7]);
    EXPECT_EQ(window->mnu_File[7]->text(), "E&xit");
}

TEST_F(JetImportTest, ImportReportsAndOpensTheNewFileAsTheFirstDataFile) {
    REQUIRE_FIXTURES();
    start();
    const std::string target = dir.path("imported.mdb");
    // The answers are queued before the command runs and used in the order of the questions: first
    // the Jet file, then the new file, then the report's Yes.
    dialogs.chooseFile(kProducts);
    dialogs.chooseFile(target);
    dialogs.answerMessage(ui::Answer::Yes);
    dialogs.expectMessages(1);  // the site list's word on a file without SITES, as for any first file
    window->mnu_File_ImportJet->trigger();

    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    EXPECT_EQ(dialogs.fileRequests()[0].mode, ui::FileRequest::Mode::Open);
    EXPECT_EQ(dialogs.fileRequests()[0].filter, "Jet Files (*.mdb *.accdb)");
    EXPECT_EQ(dialogs.fileRequests()[1].mode, ui::FileRequest::Mode::SaveAs);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    // Box 0 is the report with its question. This second box comes from opening the new file,
    // which happens only after Yes.
    EXPECT_EQ(dialogs.boxes()[1].text, q("No SITES table in: " + target));
    const QString text = dialogs.boxes()[0].text;
    // Only the beginning and the end of the report are compared; the entries under "Not brought
    // over" between them are left open.
    EXPECT_TRUE(text.startsWith(q("'" + kProducts + "' was imported into '" + target + "'.\n\nBrought over:\n"
                                  "  table Products: 77 rows, 10 fields, 4 indexes\n  table Order Details: 2155 rows, 5 fields, 3 indexes\n"
                                  "Not brought over:\n")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(q("\nOpen '" + target + "' as the first data file?"))) << text.toStdString();
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(dialogs.boxes()[0].title, "Import Jet File");

    EXPECT_EQ(window->txt_mdbfile(0)->text(), q(target));
    EXPECT_TRUE(marked(window->lbl_open[0], "2.0"));
    // The window lists the tables by name, while the report above names Products first.
    EXPECT_EQ(entries(window->lst_tables()), (QStringList{"Order Details", "Products"}));
    // The progress box is gone.
    EXPECT_EQ(window->findChild<QProgressDialog*>("jetImportProgress"), nullptr);
}

TEST_F(JetImportTest, AnsweringNoKeepsTheFirstDataFile) {
    REQUIRE_FIXTURES();
    const std::string first = dir.path("first.mdb");
    support::makeDataFile(first, {"SITES"});
    // Starts with a file already open, so that there is something for No to keep.
    start(q(first));
    dialogs.chooseFile(kProducts);
    dialogs.chooseFile(dir.path("imported.mdb"));
    dialogs.answerMessage(ui::Answer::No);
    window->mnu_File_ImportJet->trigger();
    // No declines the opening, not the import: the new file stays on disk.
    EXPECT_TRUE(std::filesystem::exists(dir.path("imported.mdb")));
    EXPECT_EQ(window->txt_mdbfile(0)->text(), q(first));
    EXPECT_EQ(entries(window->lst_tables()), QStringList{"SITES"});
}

// Cancel in the progress box stops the import: no file, and the operator is told so.
TEST_F(JetImportTest, CancelInTheProgressBoxLeavesNoFile) {
    REQUIRE_FIXTURES();
    start();
    const std::string target = dir.path("stopped.mdb");
    dialogs.chooseFile(kProducts);
    dialogs.chooseFile(target);
    dialogs.expectMessages(1);
    // Proves that the callback ran to its end. The ASSERT inside it returns only from the lambda,
    // so without this flag a missing progress box would not stop the test here.
    bool clicked = false;
    // Runs while the import handles events, as the operator's click would.
    QTimer::singleShot(0, [&] {
        // Found by its object name, which this test and the one for a finished import both rely
        // on.
        auto* box = window->findChild<QProgressDialog*>("jetImportProgress");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        box->cancel();
        clicked = true;
    });
    window->mnu_File_ImportJet->trigger();
    EXPECT_TRUE(clicked);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, q("The import of '" + kProducts + "' was stopped; no data file was made."));
    EXPECT_FALSE(std::filesystem::exists(target));
    // Looks at the whole folder, so that a partial file under another name would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(window->txt_mdbfile(0)->text().isEmpty());
}

TEST_F(JetImportTest, AFailureNamesBothFilesAndLeavesTheOldFileAlone) {
    REQUIRE_FIXTURES();
    start();
    // Already there with known content, which makes the import fail with 3204.
    const std::string target = dir.path("taken.mdb");
    { std::ofstream(target) << "keep"; }
    dialogs.chooseFile(kProducts);
    dialogs.chooseFile(target);
    dialogs.expectMessages(1);
    window->mnu_File_ImportJet->trigger();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, q("The Jet file '" + kProducts + "' could not be imported into '" + target +
                                         "'; no data file was made.\nError 3204: Database '" + target + "' already exists."));
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Critical);
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    // The word written before the import is still there, so the refusal came without emptying the
    // file.
    EXPECT_EQ(kept, "keep");
}

// Needs no fixtures: kProducts is only handed over as an answer, and no import begins.
TEST_F(JetImportTest, CancellingEitherFileDialogDoesNothing) {
    start();
    dialogs.cancelFile();
    window->mnu_File_ImportJet->trigger();
    dialogs.chooseFile(kProducts);
    dialogs.cancelFile();
    window->mnu_File_ImportJet->trigger();
    // One request from the first run, which ends at the Open dialog, and two from the second,
    // which ends at the save dialog: 1 + 2 = 3.
    EXPECT_EQ(dialogs.fileRequests().size(), 3u);
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
