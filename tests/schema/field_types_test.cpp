/*
 * Checks the coded lists of field types from three sides: the type list and its legend in the
 * started window, the list helpers on a bare QListWidget, and the Fields page over a table of
 * fields of different types. A code is stored as the item data of its entry; Set_Value goes from
 * code to selected entry and Get_Value back from entry to code, with -1 standing for no selection.
 * Faults in a code go to a reporter, while toLong itself throws. The last tests tie a type to the
 * page: Text and Memo enable the size and zero-length boxes, the other types disable them.
 */
#include <QListWidget>
#include <QPlainTextEdit>
#include <limits>
#include <stdexcept>

#include "fields_fixture.h"
#include "schema/field_types.h"
#include "support/recording_reporter.h"

namespace {

using TypeListTest = WindowTest;

TEST_F(TypeListTest, StartUpFillsTheTypeListWithTheElevenTypesAndSelectsNone) {
    start();
    const QComboBox* types = window->fieldsPage->Cmb_FieldType;
    const QStringList texts{"Boolean", "Byte",   "Integer", "Long Integer", "Currency", "Single",
                            "Double",  "Date",   "Text",    "LongBinary",   "Memo"};
    // Up to Date the code is the index plus one (index 7, code 8). Code 9 has no entry, so Text at
    // index 8 has code 10 and Memo at index 10 has code 12; an index can't stand in for a code.
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12};
    ASSERT_EQ(types->count(), 11);
    for (int i = 0; i < types->count(); ++i) {
        EXPECT_EQ(types->itemText(i), texts[i]);
        EXPECT_EQ(types->itemData(i).toInt(), codes[i]) << texts[i].toStdString();
    }
    // Qt by default makes the first item added to an empty combo box current, so -1 here means the
    // selection was taken back after the fill.
    EXPECT_EQ(types->currentIndex(), -1);
    EXPECT_FALSE(window->fieldsPage->cmd_SaveField->isEnabled()) << "filling the list is no pick";
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(TypeListTest, TheHiddenLegendHoldsTheCodes) {
    start();
    const QPlainTextEdit* legend = window->fieldsPage->Text1;
    EXPECT_TRUE(legend->isHidden());
    const QString text = schema::typeLegend();
    // Thirteen line ends give fourteen pieces, the last one empty because the text ends with a
    // line end. The comparison is literal, including the line end inside LongBina/ry.
    EXPECT_EQ(text.count("\r\n"), 13);
    EXPECT_EQ(text.split("\r\n"), QStringList({"1=Boolean", "2=Byte", "3=Integer", "4=LongIntger", "5=Currency",
                                               "6=Single", "7=Double", "8=Date", "9=", "10=TEXT", "11=LongBina", "ry",
                                               "12=Memo", ""}));
    // QPlainTextEdit hands its text back with plain \n line ends, so the widget is checked for one
    // line and not against the \r\n text.
    EXPECT_TRUE(legend->toPlainText().contains("11=LongBina"));
}

// Set_Value on the type list: code -> entry selected; Get_Value then gives the code back or -1.
TEST_F(TypeListTest, SetValueSelectsTheEntryOfACode) {
    start();
    QComboBox* types = window->fieldsPage->Cmb_FieldType;
    support::RecordingReporter reporter;
    struct Case {
        QVariant code;
        int index;
        long value;
    };
    // Code 10 selects index 8 and reads back as 10. 9, 15, 0, -1 and an empty QVariant match no
    // entry and give -1 both ways; the text "11" and the double 4.0 are converted first and then
    // match.
    const Case cases[] = {{1, 0, 1},   {8, 7, 8},           {10, 8, 10},  {12, 10, 12}, {9, -1, -1},
                          {15, -1, -1}, {0, -1, -1},        {-1, -1, -1}, {QVariant(), -1, -1},
                          {"11", 9, 11}, {QVariant(4.0), 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toString().toStdString());
        // Index 2 is the expected result of no case, so a selection left over from before the call
        // can't pass for a result, and a code without an entry has to clear it.
        types->setCurrentIndex(2);
        schema::Set_Value(types, c.code, reporter);
        EXPECT_EQ(types->currentIndex(), c.index);
        EXPECT_EQ(schema::Get_Value(types), c.value);
    }
    // A code without an entry is an ordinary outcome and is not reported.
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(CodedList, SetValueOnAListTakesTheFirstEqualEntryAndCodeZero) {
    QListWidget list;
    support::RecordingReporter reporter;
    EXPECT_EQ(schema::Get_Value(&list), -1) << "empty list";
    for (int code : {0, 5, 5, 7}) {
        auto* item = new QListWidgetItem(QString::number(code));
        // Qt::UserRole is also the default role of QComboBox::itemData, so codes sit in the same
        // place in both kinds of list.
        item->setData(Qt::UserRole, code);
        list.addItem(item);
    }
    EXPECT_EQ(schema::Get_Value(&list), -1) << "no selection";
    int selections = 0;
    QObject::connect(&list, &QListWidget::itemSelectionChanged, [&] { ++selections; });
    schema::Set_Value(&list, 0, reporter);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(schema::Get_Value(&list), 0);
    EXPECT_GT(selections, 0) << "selecting from code raises the selection handling";
    // Rows 1 and 2 both hold 5; the search stops at row 1 and selects that row alone.
    schema::Set_Value(&list, 5, reporter);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(list.selectedItems().size(), 1);
    schema::Set_Value(&list, -1, reporter);
    // Qt keeps the current row and the selected items apart, so clearing has to reach both.
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_TRUE(reporter.errors.empty());
}

TEST(CodedList, ACodeThatIsNoLongIsReportedAsSetValue) {
    QListWidget list;
    auto* item = new QListWidgetItem("x");
    item->setData(Qt::UserRole, 3);
    list.addItem(item);
    // One value is no number, the other is 2 to the power 40, far beyond a 32-bit long. Both end
    // in a single report under the same label.
    for (const QVariant& bad : {QVariant("abc"), QVariant(qlonglong(1) << 40)}) {
        support::RecordingReporter reporter;
        // With row 0 selected beforehand, the -1 below shows that a code that can't be converted
        // costs the old selection.
        ui::selectRow(&list, 0);
        schema::Set_Value(&list, bad, reporter);
        ASSERT_EQ(reporter.errors.size(), 1u) << bad.toString().toStdString();
        EXPECT_EQ(reporter.errors[0].label, "SetValue");
        EXPECT_EQ(list.currentRow(), -1) << "the selection stays as the error left it";
    }
}

TEST(CodedList, ConversionToLong) {
    struct Case {
        QVariant value;
        long result;
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Blanks around the number are
    // ignored, an exponent is accepted, and true counts as -1.
    const Case cases[] = {{"12", 12},   {" 7 ", 7},      {"2.5", 2},   {"3.5", 4}, {"-1", -1},
                          {"1e3", 1000}, {QVariant(true), -1}, {QVariant(2147483647LL), 2147483647L}};
    for (const Case& c : cases) EXPECT_EQ(schema::toLong(c.value, "size"), c.result) << c.value.toString().toStdString();
    EXPECT_THROW(schema::toLong("abc", "size"), std::invalid_argument);
    // An empty text is an error and not zero, and digits followed by letters are refused whole,
    // not cut to 12.
    EXPECT_THROW(schema::toLong("", "size"), std::invalid_argument);
    EXPECT_THROW(schema::toLong("12abc", "size"), std::invalid_argument);
    // The limit is that of a 32-bit long even where the C++ long is wider: 2147483647 passes
    // above, one more is out of range, with its own exception type.
    EXPECT_THROW(schema::toLong("2147483648", "size"), std::out_of_range);
    try {
        schema::toLong("ten", "size");
    } catch (const std::invalid_argument& e) {
        // The second argument becomes the noun in the message, so a caller can name the input it
        // was reading.
        EXPECT_STREQ(e.what(), "The size 'ten' is not a number.");
    }
}

/// A table with one field of each type the engine knows, shown on the Fields page.
class FieldTypeRuleTest : public FieldsPageTest {};

// Type code of the shown field -> type entry selected, size box and "Allow zero length" enabled.
TEST_F(FieldTypeRuleTest, AFieldsTypeSelectsItsEntryAndEnablesItsBoxes) {
    // An empty entry marks a type the list does not offer: a field of that type is shown with
    // nothing selected, and Get_Value gives -1 instead of its code.
    struct Case {
        int code;
        QString entry;
        bool boxesEnabled;
    };
    const Case cases[] = {{engine::dbBoolean, "Boolean", false},   {engine::dbByte, "Byte", false},
                          {engine::dbInteger, "Integer", false},   {engine::dbLong, "Long Integer", false},
                          {engine::dbCurrency, "Currency", false}, {engine::dbSingle, "Single", false},
                          {engine::dbDouble, "Double", false},     {engine::dbDate, "Date", false},
                          {engine::dbBinary, "", false},           {engine::dbText, "Text", true},
                          {engine::dbLongBinary, "LongBinary", false}, {engine::dbMemo, "Memo", true},
                          {engine::dbGUID, "", false}};
    engine::Database& db = window->mdb_Slot(0);
    engine::TableDef table = db.CreateTableDef("ALLTYPES");
    // The type code is part of the field name, which lets the loop below find the field of a case
    // again. Binary and Text get a size of 16, the rest pass 0.
    for (const Case& c : cases) table.GetFields().Append(table.CreateField("F" + std::to_string(c.code), c.code, c.code == engine::dbBinary || c.code == engine::dbText ? 16 : 0));
    db.GetTableDefs().Append(table);
    // The table was made through the engine, past the window, so the list is reloaded before the
    // table can be picked.
    window->LoadTableList();
    selectTable("ALLTYPES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        selectField(q("F" + std::to_string(c.code)));
        // The combo box can be typed into, so its text alone does not prove a selection; it counts
        // only with an index of 0 or more.
        EXPECT_EQ(page->Cmb_FieldType->currentIndex() >= 0 ? page->Cmb_FieldType->currentText() : QString(), c.entry);
        EXPECT_EQ(schema::Get_Value(page->Cmb_FieldType), c.entry.isEmpty() ? -1 : c.code);
        EXPECT_EQ(page->txt_FieldSize->isEnabled(), c.boxesEnabled);
        EXPECT_EQ(page->chk_AllowZeroLength->isEnabled(), c.boxesEnabled);
        // Showing a field changes the same boxes an edit would, yet must not enable Save.
        EXPECT_FALSE(page->cmd_SaveField->isEnabled());
    }
    EXPECT_TRUE(dialogs.boxes().empty());
}

// Picking a type: its boxes, and Save enabled by the pick.
TEST_F(FieldTypeRuleTest, PickingATypeAppliesTheRuleAndEnablesSave) {
    selectTable("SITES");
    for (const schema::FieldTypeEntry& type : schema::kFieldTypes) {
        SCOPED_TRACE(type.text);
        // A field of another type is shown first, so that the pick changes the selection.
        selectField(type.code == engine::dbLong ? "NAME" : "ID");
        // Several types in a row ask for ID again, which is then already selected. Redrawing puts
        // the stored type back and disables Save without depending on a selection change.
        page->DisplayFieldProperties();
        ASSERT_FALSE(page->cmd_SaveField->isEnabled());
        pickType(type.text);
        const bool boxes = type.code == engine::dbText || type.code == engine::dbMemo;
        EXPECT_EQ(page->txt_FieldSize->isEnabled(), boxes);
        EXPECT_EQ(page->chk_AllowZeroLength->isEnabled(), boxes);
        EXPECT_TRUE(page->cmd_SaveField->isEnabled());
    }
}

}  // namespace
