/*
 * Drives the Fields page as an operator would, through its list, boxes, buttons and menu, then
 * checks the page, the recorded message boxes and the fields the engine reads back from the file.
 * A test typically picks a table, since the field list follows that choice, then a field or New.
 * Save takes one of two paths, chosen by mb_NewField: it appends a field or changes the selected
 * one, and the label ending an error text, AppendField or SaveField, tells which ran. The two
 * tests with case tables run their cases in one window, so each case puts SITES back and clears
 * the boxes before the next.
 */
#include <QAction>
#include <QTabWidget>
#include <functional>

#include "fields_fixture.h"

namespace {

TEST_F(FieldsPageTest, SelectingATableListsItsFieldsAndShowsTheFirst) {
    selectTable("SITES");
    EXPECT_EQ(entries(page->lst_Fields), QStringList({"ID", "NAME", "NOTES", "CODE"}));
    // Each entry carries the field's position as its user data, so ID has 0 and CODE has 3.
    for (int i = 0; i < page->lst_Fields->count(); ++i)
        EXPECT_EQ(page->lst_Fields->item(i)->data(Qt::UserRole).toInt(), i);
    EXPECT_EQ(page->lst_Fields->currentRow(), 0);
    EXPECT_EQ(page->txt_FieldName->text(), "ID");
    EXPECT_EQ(page->Cmb_FieldType->currentText(), "Long Integer");
    EXPECT_EQ(page->txt_FieldSize->text(), "4");
    // Compared with what the engine reports instead of a fixed number, so the test does not depend
    // on which attribute flags a Long field gets.
    EXPECT_EQ(page->Lbl_FieldAttributes->text(), QString::number(tableField("SITES", "ID").Attributes()));
    EXPECT_EQ(check(page->chk_FieldRequired), ui::kUnchecked);
    EXPECT_EQ(page->Txt_FieldOrdinal->text(), "0");
    EXPECT_EQ(page->Txt_ListFieldOrdinal->text(), "0");
    // Filling the boxes for a selected field must not count as an edit, or Save would be enabled
    // before the operator changed anything.
    EXPECT_FALSE(page->cmd_SaveField->isEnabled());
    // Size and zero length do not apply to a Long field, so both boxes are disabled for ID; the
    // size box comes back for the Text field NAME below.
    EXPECT_FALSE(page->txt_FieldSize->isEnabled());
    EXPECT_FALSE(page->chk_AllowZeroLength->isEnabled());

    selectField("NAME");
    EXPECT_EQ(page->Cmb_FieldType->currentText(), "Text");
    EXPECT_EQ(page->txt_FieldSize->text(), "50");
    EXPECT_EQ(check(page->chk_AllowZeroLength), ui::kChecked);
    EXPECT_EQ(page->Txt_ListFieldOrdinal->text(), "1");
    EXPECT_TRUE(page->txt_FieldSize->isEnabled());
    EXPECT_FALSE(page->cmd_SaveField->isEnabled());
}

// With row -1, no selection, LoadFieldList returns false and leaves the list empty. That is an
// ordinary state of the page, so no message may appear.
TEST_F(FieldsPageTest, NoTableSelectedGivesAnEmptyListSilently) {
    selectTable("SITES");
    ui::selectRow(window->lst_tables(), -1);
    EXPECT_FALSE(page->LoadFieldList());
    EXPECT_EQ(page->lst_Fields->count(), 0);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(FieldsPageTest, AnAttachedTableListsTheFieldsOfItsSource) {
    // The table list marks an attached table with a leading asterisk. The one field listed, ID, is
    // that of OTHER in b.mdb, read through the link.
    selectTable("*ORDERS");
    EXPECT_EQ(entries(page->lst_Fields), QStringList({"ID"}));
}

TEST_F(FieldsPageTest, NewShowsAnEmptyTextFieldOfSize255) {
    selectTable("SITES");
    // Starts from a Memo field so that anything left over from the earlier selection would show in
    // the checks after New.
    selectField("NOTES");
    page->cmd_newfield->click();
    EXPECT_EQ(page->lst_Fields->currentRow(), -1);
    EXPECT_EQ(page->txt_FieldName->text(), "");
    EXPECT_EQ(page->Cmb_FieldType->currentText(), "Text");
    EXPECT_EQ(page->txt_FieldSize->text(), "255");
    EXPECT_EQ(check(page->chk_FieldRequired), ui::kUnchecked);
    EXPECT_EQ(check(page->chk_AllowZeroLength), ui::kChecked);
    EXPECT_TRUE(page->txt_FieldSize->isEnabled());
    // Unlike a selected field, a new one can be saved before any edit. New itself is disabled
    // until that Save ends the new-field state.
    EXPECT_TRUE(page->cmd_SaveField->isEnabled());
    EXPECT_FALSE(page->cmd_newfield->isEnabled());
    EXPECT_TRUE(page->mb_NewField);
}

// New, then the operator's entries, then Save: what the file holds afterwards.
TEST_F(FieldsPageTest, AppendingAField) {
    // One run of New and Save. With a refusal text the stored values are not looked at; a
    // storedSize of -1 means the size is not compared.
    struct Case {
        QString name, type, size;
        bool required, allowZeroLength;
        // Expected: the report's description part ("" for none), else the stored field.
        QString refusal;
        int storedType;
        long storedSize;
        bool storedAllowZeroLength;
    };
    // The size text counts for Text fields and is ignored for the others: ' 30 ' is stored as 30,
    // while 'abc' on a Long Integer still gives 4. Names are compared without regard to case, so
    // 'name' collides with NAME. MUST is refused because the two existing rows would hold Null in
    // a required field.
    const Case cases[] = {
        {"LABEL", "Text", "20", false, false, "", engine::dbText, 20, false},
        {"LABEL", "Text", " 30 ", false, true, "", engine::dbText, 30, true},
        {"COUNT", "Long Integer", "abc", false, true, "", engine::dbLong, 4, false},
        {"MEMO2", "Memo", "10", false, true, "", engine::dbMemo, -1, false},
        {"LABEL", "Text", "abc", false, true, "'abc' is not a number", 0, 0, false},
        {"LABEL", "Text", "", false, true, "is not a number", 0, 0, false},
        {"LABEL", "Text", "300", false, true, "255", 0, 0, false},
        {"NAME", "Text", "20", false, true, "already exists", 0, 0, false},
        {"name", "Memo", "", false, true, "already exists", 0, 0, false},
        {"A.B", "Text", "20", false, true, "not a valid field name", 0, 0, false},
        {"", "Text", "20", false, true, "not a valid field name", 0, 0, false},
        {"MUST", "Long Integer", "", true, false, "already has rows", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.type.toStdString() + " '" + c.size.toStdString() + "'");
        selectTable("SITES");
        // The expected result is built from this list: unchanged after a refusal, or with the new
        // name added at its end.
        const QStringList before = tableFields("SITES");
        page->cmd_newfield->click();
        page->txt_FieldName->setText(c.name);
        pickType(c.type);
        page->txt_FieldSize->setText(c.size);
        // New leaves Required unchecked and zero length checked, so one click moves a box to the
        // case's value just where that differs from the start.
        if (c.required) page->chk_FieldRequired->click();
        if (!c.allowZeroLength) page->chk_AllowZeroLength->click();
        // Announced before the click, because the box comes up while Save is still running.
        if (!c.refusal.isEmpty()) dialogs.expectMessages();
        page->cmd_SaveField->click();

        // A refused append ends the new-field state as well: the operator has to press New again
        // to retry.
        EXPECT_FALSE(page->mb_NewField);
        EXPECT_TRUE(page->cmd_newfield->isEnabled());
        EXPECT_FALSE(page->cmd_SaveField->isEnabled());
        if (!c.refusal.isEmpty()) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_TRUE(dialogs.boxes()[0].text.contains(c.refusal)) << dialogs.boxes()[0].text.toStdString();
            // The text is the description, a line break and the label of the routine that failed.
            // Checking both ends shows the cause and that the append path ran.
            EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:AppendField: ")) << dialogs.boxes()[0].text.toStdString();
            EXPECT_EQ(tableFields("SITES"), before) << "nothing is appended";
            EXPECT_EQ(entries(page->lst_Fields), before);
        } else {
            EXPECT_TRUE(dialogs.boxes().empty());
            ASSERT_EQ(tableFields("SITES"), before + QStringList{c.name});
            const engine::Field added = tableField("SITES", c.name.toStdString());
            EXPECT_EQ(added.Type(), c.storedType);
            // Skipped for the Memo case, whose size is left to the engine; the test after this one
            // compares it with an existing Memo field.
            if (c.storedSize >= 0) {
                EXPECT_EQ(added.Size(), c.storedSize);
            }
            EXPECT_EQ(added.AllowZeroLength(), c.storedAllowZeroLength);
            EXPECT_EQ(ui::listText(page->lst_Fields), c.name) << "the new field is selected";
            // The query picks rows with a value in the new field, so being at the end at once
            // means that both existing rows hold Null.
            engine::Recordset rows = window->mdb_Slot(0).OpenRecordset("SELECT * FROM SITES WHERE " + c.name.toStdString() + " IS NOT NULL");
            EXPECT_TRUE(rows.Eof()) << "every existing row holds Null in the new field";
            rows.Close();
            // Deletes the field through the engine, behind the page's back, so the list has to be
            // reloaded by hand or it would still show the field in the next case.
            window->mdb_Slot(0).GetTableDefs().Item("SITES").GetFields().Delete(c.name.toStdString());
            page->LoadFieldList();
        }
        // Without this the next case would count this case's box too, and its checks for one box
        // or none would fail.
        dialogs.clear();
    }
}

TEST_F(FieldsPageTest, AMemoFieldKeepsTheEngineDefaultsWhateverTheBoxesHold) {
    selectTable("SITES");
    page->cmd_newfield->click();
    page->txt_FieldName->setText("NOTES2");
    pickType("Memo");
    // The boxes can be used for a Memo field, yet neither the size 12 nor the checked zero-length
    // box reaches the stored field.
    EXPECT_TRUE(page->txt_FieldSize->isEnabled());
    EXPECT_TRUE(page->chk_AllowZeroLength->isEnabled());
    page->txt_FieldSize->setText("12");
    page->cmd_SaveField->click();
    const engine::Field added = tableField("SITES", "NOTES2");
    // The fixture creates NOTES without setting a size or zero length, so it shows what the engine
    // itself gives a Memo field.
    const engine::Field existing = tableField("SITES", "NOTES");
    EXPECT_EQ(added.Type(), engine::dbMemo);
    EXPECT_EQ(added.Size(), existing.Size());
    EXPECT_EQ(added.AllowZeroLength(), existing.AllowZeroLength());
}

TEST_F(FieldsPageTest, NoTypeSelectedIsReportedAndNothingAppended) {
    selectTable("SITES");
    page->cmd_newfield->click();
    page->txt_FieldName->setText("ODD");
    // Sent as a key press, so the x lands after the 'Text' that New put there, giving 'Textx',
    // which matches no entry of the list.
    typeInto(page->Cmb_FieldType->lineEdit(), "x");
    EXPECT_EQ(page->Cmb_FieldType->currentIndex(), -1) << "typed text selects no entry";
    EXPECT_EQ(page->Cmb_FieldType->currentText(), "Textx");
    dialogs.expectMessages();
    page->cmd_SaveField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The index -1 of the missing selection reaches the report as the type.
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("type -1")) << dialogs.boxes()[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Tabwright32:AppendField: "));
    EXPECT_EQ(tableFields("SITES"), QStringList({"ID", "NAME", "NOTES", "CODE"}));
}

TEST_F(FieldsPageTest, RenamingSelectsTheFieldUnderItsNewNameAndLeavesTypeAndSize) {
    selectTable("SITES");
    selectField("ID");
    page->txt_FieldName->setText("SITE_ID");
    // Type and size are changed along with the name, but for an existing field Save writes
    // neither: the field stays a Long of size 4, and no message says so.
    pickType("Text");
    page->txt_FieldSize->setText("99");
    EXPECT_TRUE(page->cmd_SaveField->isEnabled());
    page->cmd_SaveField->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // The renamed field keeps its place at the head of the list.
    EXPECT_EQ(entries(page->lst_Fields), QStringList({"SITE_ID", "NAME", "NOTES", "CODE"}));
    EXPECT_EQ(ui::listText(page->lst_Fields), "SITE_ID");
    const engine::Field renamed = tableField("SITES", "SITE_ID");
    EXPECT_EQ(renamed.Type(), engine::dbLong);
    EXPECT_EQ(renamed.Size(), 4);
    // The index follows the field; the stored query's text is kept as written.
    engine::Index key = window->mdb_Slot(0).GetTableDefs().Item("SITES").GetIndexes().Item("PrimaryKey");
    EXPECT_EQ(key.GetFields().Item(0).Name(), "SITE_ID");
    EXPECT_EQ(window->mdb_Slot(0).GetQueryDefs().Item("QNAMES").SQL(), "SELECT NAME FROM SITES");
    // Reading by the new name shows that queries find the column; the order puts the row with ID 1
    // first.
    engine::Recordset rows = window->mdb_Slot(0).OpenRecordset("SELECT SITE_ID FROM SITES ORDER BY SITE_ID");
    EXPECT_EQ(rows.GetValue(0).asInt64(), 1) << "the rows keep their values";
    rows.Close();
}

// An existing field's settings on Save: what is written, what is refused and left as it was.
TEST_F(FieldsPageTest, SavingAnExistingField) {
    // The stored values are what the file must hold after Save, under the new name when it went
    // through and under the old one when it was refused.
    struct Case {
        QString field, newName;
        bool required, allowZeroLength;
        QString refusal;  // part of the description; "" when the save goes through
        bool storedRequired, storedAllowZeroLength;
    };
    // The refusals rest on the fixture's rows. NOTES is Null in both, so it cannot become
    // required; NAME is '' in row 2, so zero length cannot be turned off; CODE cannot become
    // 'name' because NAME exists and case is ignored.
    const Case cases[] = {
        // Text: both settings are written.
        {"CODE", "CODE", false, true, "", false, true},
        {"NAME", "NAME", true, true, "", true, true},
        // Memo: the zero-length setting is not written.
        {"NOTES", "NOTES", false, true, "", false, false},
        // Rows that break the new rule: refused, and the rename in the same Save is taken back.
        {"NOTES", "REMARKS", true, false, "hold Null", false, false},
        {"NAME", "TITLE", false, false, "zero-length", false, true},
        // A name already used, or not a valid name.
        {"CODE", "name", false, false, "already exists", false, false},
        {"CODE", "C[1]", false, false, "not a valid field name", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString() + " -> " + c.newName.toStdString());
        selectTable("SITES");
        selectField(c.field);
        const QStringList before = tableFields("SITES");
        page->txt_FieldName->setText(c.newName);
        // Set to a given state instead of clicked, because the boxes start from the selected
        // field's own settings, which differ from case to case.
        ui::setCheckValue(page->chk_FieldRequired, c.required ? ui::kChecked : ui::kUnchecked);
        ui::setCheckValue(page->chk_AllowZeroLength, c.allowZeroLength ? ui::kChecked : ui::kUnchecked);
        if (!c.refusal.isEmpty()) dialogs.expectMessages();
        page->cmd_SaveField->click();
        // The name to look the field up by afterwards: NOTES, not REMARKS, once that rename has
        // been taken back.
        const QString kept = c.refusal.isEmpty() ? c.newName : c.field;
        if (!c.refusal.isEmpty()) {
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_TRUE(dialogs.boxes()[0].text.contains(c.refusal)) << dialogs.boxes()[0].text.toStdString();
            EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:SaveField"));
            EXPECT_EQ(tableFields("SITES"), before) << "the field keeps its name";
        }
        const engine::Field stored = tableField("SITES", kept.toStdString());
        EXPECT_EQ(stored.Required(), c.storedRequired);
        EXPECT_EQ(stored.AllowZeroLength(), c.storedAllowZeroLength);
        // Save is disabled after a refusal as well as after a success, since the page again shows
        // a field without pending edits.
        EXPECT_FALSE(page->cmd_SaveField->isEnabled());
        EXPECT_TRUE(page->cmd_newfield->isEnabled());
        // Put the table back for the next case.
        if (c.refusal.isEmpty()) {
            // Returns to the fixture's settings: not required, and zero length allowed for NAME
            // but not for CODE. Later cases rely on this; NAME to TITLE, for one, expects zero
            // length still allowed.
            engine::Field f = tableField("SITES", kept.toStdString());
            f.SetRequired(false);
            if (f.Type() == engine::dbText) f.SetAllowZeroLength(c.field == "NAME");
            f.SetName(c.field.toStdString());
        }
        dialogs.clear();
    }
}

TEST_F(FieldsPageTest, AnAttachedTableIsRefusedBeforeAnythingIsWritten) {
    selectTable("*ORDERS");
    page->txt_FieldName->setText("RENAMED");
    dialogs.expectMessages();
    page->cmd_SaveField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // Compared whole: this message carries no routine label, unlike the reports of a failed append
    // or save.
    EXPECT_EQ(dialogs.boxes()[0].text, "The properties of an attached tables cannot be changed");
    EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
    EXPECT_EQ(entries(page->lst_Fields), QStringList({"ID"})) << "the list is reloaded";
    // The reload selects the field again, so the typed RENAMED is gone from the box.
    EXPECT_EQ(page->txt_FieldName->text(), "ID");

    dialogs.clear();
    // The same refusal must hold on the append path, and it has to end the new-field state too.
    page->cmd_newfield->click();
    page->txt_FieldName->setText("EXTRA");
    dialogs.expectMessages();
    page->cmd_SaveField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "The properties of an attached tables cannot be changed");
    EXPECT_FALSE(page->mb_NewField);
    EXPECT_EQ(tableFields("ORDERS"), QStringList({"ID"}));
    // The window goes first, so that b.mdb is then read by a Database of its own and not through
    // the link. GoogleTest calls TearDown again after the body, so it has to bear a second call,
    // with the window already gone.
    window.reset();
    TearDown();
    engine::Database other = engine::DBEngine::instance().Workspaces(0).OpenDatabase(b);
    EXPECT_EQ(other.GetTableDefs().Item("OTHER").GetFields().Count(), 1) << "the source table is untouched";
}

TEST_F(FieldsPageTest, SaveWithNoTableSelectedReportsWithTheRoutinesLabel) {
    selectTable("SITES");
    ui::selectRow(window->lst_tables(), -1);
    // Announced before New, so the single box counted below covers both clicks; its AppendField
    // label ties it to the append.
    dialogs.expectMessages();
    page->cmd_newfield->click();
    page->txt_FieldName->setText("X");
    page->cmd_SaveField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("\nTabwright32:AppendField: "));
}

TEST_F(FieldsPageTest, DeleteAsksFirstAndRefusesAFieldAnIndexUses) {
    selectTable("SITES");
    selectField("CODE");
    // The answer has to be ready before the click, which asks the question and acts on the answer
    // before it returns.
    dialogs.answerMessage(ui::Answer::Cancel);
    page->cmd_deleteField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Delete CODE ?");
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    EXPECT_EQ(tableFields("SITES"), QStringList({"ID", "NAME", "NOTES", "CODE"}));

    dialogs.clear();
    dialogs.answerMessage(ui::Answer::Ok);
    // CODE is not selected again here: cancelling left it selected.
    page->cmd_deleteField->click();
    EXPECT_EQ(tableFields("SITES"), QStringList({"ID", "NAME", "NOTES"}));
    EXPECT_EQ(entries(page->lst_Fields), QStringList({"ID", "NAME", "NOTES"}));

    dialogs.clear();
    selectField("ID");
    dialogs.answerMessage(ui::Answer::Ok);
    // Two boxes are due for ID: the question, answered with Ok, then the engine's refusal, which
    // names the index PrimaryKey that uses the field.
    dialogs.expectMessages();
    page->cmd_deleteField->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.contains("PrimaryKey")) << dialogs.boxes()[1].text.toStdString();
    EXPECT_FALSE(dialogs.boxes()[1].text.contains("Tabwright32:")) << "the description alone";
    EXPECT_EQ(tableFields("SITES"), QStringList({"ID", "NAME", "NOTES"}));
}

// Without a selected field, Delete returns before the question, so no answer is prepared.
TEST_F(FieldsPageTest, DeleteWithNoFieldSelectedDoesNothing) {
    selectTable("SITES");
    ui::selectRow(page->lst_Fields, -1);
    page->cmd_deleteField->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(tableFields("SITES").size(), 4);
}

TEST_F(FieldsPageTest, SelectingAnotherFieldDuringNewKeepsTheNewFieldState) {
    selectTable("SITES");
    page->cmd_newfield->click();
    // Selecting CODE fills the boxes from it but leaves the new-field state on, so Save appends
    // CODE2 instead of renaming CODE. The new field takes the size 10 shown for CODE, not the 255
    // that New had set.
    selectField("CODE");
    EXPECT_TRUE(page->mb_NewField);
    page->txt_FieldName->setText("CODE2");
    page->cmd_SaveField->click();
    EXPECT_EQ(tableFields("SITES"), QStringList({"ID", "NAME", "NOTES", "CODE", "CODE2"}));
    EXPECT_EQ(tableField("SITES", "CODE2").Size(), 10) << "the shown field's settings are appended";
    EXPECT_EQ(tableField("SITES", "CODE").Name(), "CODE");
}

TEST_F(FieldsPageTest, EditsEnableSaveAndClearGraysTheBoxes) {
    selectTable("SITES");
    selectField("NAME");
    // One change for each input, made by program or by click; any one of them alone must enable
    // Save.
    const std::function<void()> edits[] = {
        [&] { page->txt_FieldName->setText("N"); },   [&] { page->txt_FieldSize->setText("1"); },
        [&] { page->txt_FieldType->setText("x"); },   [&] { page->chk_FieldRequired->click(); },
        [&] { page->chk_AllowZeroLength->click(); }, [&] { pickType("Date"); }};
    for (const auto& edit : edits) {
        // Shows the field afresh, which disables Save. Otherwise the edit before would have left
        // it enabled and the next one would prove nothing.
        page->DisplayFieldProperties();
        ASSERT_FALSE(page->cmd_SaveField->isEnabled());
        edit();
        EXPECT_TRUE(page->cmd_SaveField->isEnabled());
    }
    page->ClearFieldProperties();
    EXPECT_EQ(page->lst_Fields->currentRow(), -1);
    EXPECT_EQ(page->txt_FieldName->text(), "");
    EXPECT_EQ(page->txt_FieldSize->text(), "");
    EXPECT_EQ(page->Lbl_FieldAttributes->text(), "");
    // With no field shown, a setting is neither on nor off, so the boxes take the third, grayed
    // state.
    EXPECT_EQ(check(page->chk_FieldRequired), ui::kGrayed);
    EXPECT_EQ(check(page->chk_AllowZeroLength), ui::kGrayed);
    selectField("CODE");
    EXPECT_EQ(check(page->chk_FieldRequired), ui::kUnchecked);
    // Qt makes a check box tristate when it is set to partially checked. Left that way, the
    // operator's clicks would also step through the grayed state.
    EXPECT_FALSE(page->chk_FieldRequired->isTristate()) << "shown again as a two-state box";
}

TEST_F(FieldsPageTest, FieldsMenuRunsThePageCommandsOnTheFieldsPage) {
    // Starts on another page, so the menu's New has to bring the Fields page forward before it
    // acts.
    window->showPage(database::PageData);
    selectTable("SITES");
    window->mnu_Fields[0]->trigger();
    EXPECT_EQ(window->SSTab1->currentIndex(), database::PageFields);
    EXPECT_TRUE(page->mb_NewField);
    page->txt_FieldName->setText("FROMMENU");
    window->mnu_Fields[1]->trigger();
    EXPECT_EQ(tableFields("SITES").last(), "FROMMENU");
    dialogs.answerMessage(ui::Answer::Ok);
    // No field is picked first: the save left FROMMENU selected, and Delete works on that
    // selection.
    window->mnu_Fields[2]->trigger();
    EXPECT_EQ(dialogs.boxes().back().text, "Delete FROMMENU ?");
    EXPECT_FALSE(tableFields("SITES").contains("FROMMENU"));
}

}  // namespace

namespace {

// A table made by the Tables page's New has no fields yet: picking it shows an empty field list
// and empty boxes, and says nothing, also after a table with fields was shown.
TEST_F(FieldsPageTest, ATableWithoutFieldsShowsAnEmptyListAndEmptyBoxes) {
    // Makes the table through the Tables page, the operator's way to get one without fields.
    window->showPage(database::PageTables);
    window->tablesPage->cmd_NewTable->click();
    window->tablesPage->txt_TableName->setText("CROPS");
    window->tablesPage->cmd_SaveTable->click();
    window->showPage(database::PageFields);
    selectTable("SITES");
    // Fills the boxes first, so that values left behind when CROPS is picked would be noticed.
    selectField("NAME");
    ASSERT_EQ(page->txt_FieldName->text(), "NAME");
    selectTable("CROPS");
    // GoogleTest evaluates the streamed text just when the check fails, so boxes()[0] is not
    // reached while the list is empty.
    EXPECT_TRUE(dialogs.boxes().empty()) << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(page->lst_Fields->count(), 0);
    for (QLineEdit* box : {page->txt_FieldName, page->txt_FieldSize, page->Txt_FieldOrdinal, page->Txt_ListFieldOrdinal})
        EXPECT_EQ(box->text(), "") << box->objectName().toStdString();
    EXPECT_EQ(page->Cmb_FieldType->currentIndex(), -1);
    EXPECT_EQ(page->Lbl_FieldAttributes->text(), "");
    EXPECT_FALSE(page->cmd_SaveField->isEnabled());

    // Its first field is added from there.
    page->cmd_newfield->click();
    page->txt_FieldName->setText("CROP");
    page->cmd_SaveField->click();
    // The size and type that New fills in are enough for a valid field; the name is all the
    // operator has to give.
    EXPECT_EQ(entries(page->lst_Fields), QStringList({"CROP"}));
}

TEST_F(FieldsPageTest, TheTypeListShowsAllItsEntriesAtOnce) {
    EXPECT_EQ(page->Cmb_FieldType->count(), 11);
    // A Qt combo box shows 10 entries by default, so with 11 the last would be reached by
    // scrolling unless the page raises the limit.
    EXPECT_GE(page->Cmb_FieldType->maxVisibleItems(), page->Cmb_FieldType->count());
}

}  // namespace

TEST_F(FieldsPageTest, DefaultAndValidationRuleAreShownAppendedAndSaved) {
    // A new field takes both from the boxes.
    selectTable("SITES");
    page->cmd_newfield->click();
    // New empties both boxes, so nothing from the field shown before gets into the new one.
    EXPECT_EQ(page->txt_DefaultValue->text(), "");
    EXPECT_EQ(page->txt_ValidationRule->text(), "");
    page->txt_FieldName->setText("DEPTH");
    pickType("Long Integer");
    page->txt_DefaultValue->setText("0");
    page->txt_ValidationRule->setText(">=0");
    page->cmd_SaveField->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    // Both settings are read back as the text that was typed: the default of a Long field is the
    // string '0', not a number.
    EXPECT_EQ(tableField("SITES", "DEPTH").DefaultValue(), "0");
    EXPECT_EQ(tableField("SITES", "DEPTH").ValidationRule(), ">=0");
    // Picking a field shows them; picking one without shows empty boxes.
    selectField("DEPTH");
    EXPECT_EQ(page->txt_DefaultValue->text(), "0");
    EXPECT_EQ(page->txt_ValidationRule->text(), ">=0");
    EXPECT_FALSE(page->cmd_SaveField->isEnabled());
    selectField("CODE");
    EXPECT_EQ(page->txt_ValidationRule->text(), "");
    // An existing field with rows: a rule the rows meet is kept with its default...
    typeInto(page->txt_ValidationRule, "Like \"[A-Z]*\"");
    // Typing in the rule box counts as an edit. The rule fits the rows: 'X' starts with a letter,
    // and the Null in row 2 does not break it.
    EXPECT_TRUE(page->cmd_SaveField->isEnabled());
    page->txt_DefaultValue->setText("\"Z\"");
    page->cmd_SaveField->click();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_EQ(tableField("SITES", "CODE").ValidationRule(), "Like \"[A-Z]*\"");
    // The quotes belong to the stored default, which is kept as an expression and not as the bare
    // letter.
    EXPECT_EQ(tableField("SITES", "CODE").DefaultValue(), "\"Z\"");
    // ...one they break is refused with the rename and the default of the same Save taken back.
    selectField("CODE");
    page->txt_FieldName->setText("CODE2");
    page->txt_DefaultValue->setText("\"Y\"");
    // Row 1 holds 'X', so this rule is broken. The name and default are changed in the same Save
    // to show that it is written as a whole or not at all.
    page->txt_ValidationRule->setText("<>\"X\"");
    dialogs.expectMessages();
    page->cmd_SaveField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("some of its rows break it")) << dialogs.boxes()[0].text.toStdString();
    // Looked up under the old name: the rename to CODE2 was undone together with the new default.
    const engine::Field kept = tableField("SITES", "CODE");
    EXPECT_EQ(kept.ValidationRule(), "Like \"[A-Z]*\"");
    EXPECT_EQ(kept.DefaultValue(), "\"Z\"");
    dialogs.clear();
    // A rule the dialect cannot keep is refused naming the field and the rule.
    selectField("DEPTH");
    page->txt_ValidationRule->setText("<Date()");
    dialogs.expectMessages();
    page->cmd_SaveField->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains("The validation rule '<Date()' of the field 'DEPTH' cannot be kept"))
        << dialogs.boxes()[0].text.toStdString();
    // The refused rule does not replace the earlier one, nor clear it.
    EXPECT_EQ(tableField("SITES", "DEPTH").ValidationRule(), ">=0");
}
