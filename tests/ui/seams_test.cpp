/*
 * Checks the small helpers between the program's own values and Qt: check box states, twips, the
 * busy pointer, list selection, dialog titles and message text. It also tests the scripted dialogs
 * that stand in for real ones, where a test queues answers beforehand, the code under test asks
 * for them, and the requests are recorded. Two tests expect a scripted dialog to fail its own
 * test, which is what gtest-spi.h is for. The tests that build widgets need a running
 * QApplication.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>

#include "support/scripted_dialogs.h"
#include "ui/checkbox.h"
#include "ui/dialogs.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

namespace {

TEST(CheckBoxValues, TranslateBothWaysThroughARealBox) {
    struct Case {
        int value;
        Qt::CheckState qt;
    };
    // A plain cast would not do: Qt numbers Checked as 2 and PartiallyChecked as 1, the reverse of
    // the values used here.
    const Case cases[] = {{0, Qt::Unchecked}, {1, Qt::Checked}, {2, Qt::PartiallyChecked}};
    for (const Case& c : cases) {
        QCheckBox box;  // a plain two-state box, as the pages create them
        ui::setCheckValue(&box, c.value);
        EXPECT_EQ(box.checkState(), c.qt) << "value " << c.value;
        EXPECT_EQ(ui::checkValue(&box), c.value) << "value " << c.value;
        EXPECT_EQ(ui::toQtState(c.value), c.qt);
        EXPECT_EQ(ui::fromQtState(c.qt), c.value);
    }
}

TEST(CheckBoxValues, OnlyOneIsCheckedAndNullIsUnchecked) {
    EXPECT_TRUE(ui::IsChecked(1));
    // The partial state does not count as checked, so the test must be for exactly 1 and not for
    // any nonzero value.
    EXPECT_FALSE(ui::IsChecked(2));
    EXPECT_FALSE(ui::IsChecked(0));
    EXPECT_EQ(ui::BoolToCheck(true), 1);
    EXPECT_EQ(ui::BoolToCheck(false), 0);
    EXPECT_EQ(ui::BoolToCheck(std::nullopt), 0);
}

TEST(Twips, FifteenToThePixel) {
    EXPECT_EQ(ui::twipsToPixels(1440), 96);
    EXPECT_EQ(ui::twipsToPixels(255), 17);
    // Conversion rounds to the nearest pixel: 7 / 15 is about 0.47 and gives 0, while 8 / 15 is
    // about 0.53 and gives 1.
    EXPECT_EQ(ui::twipsToPixels(7), 0);
    EXPECT_EQ(ui::twipsToPixels(8), 1);
    EXPECT_EQ(ui::twipsToPixels(-150), -10);
    EXPECT_EQ(ui::pixelsToTwips(96), 1440);
}

// Qt keeps override cursors on a stack, where each one set needs its own restore. The helpers must
// hide that, so that one reset is enough after any nesting.
TEST(Pointer, OneResetUndoesRepeatedHourglass) {
    ui::setHourglass();
    ui::setHourglass();
    EXPECT_TRUE(ui::hourglassShown());
    ui::setDefaultPointer();
    EXPECT_FALSE(ui::hourglassShown());
}

TEST(Lists, SelectRowReplacesAnExtendedSelection) {
    QListWidget list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.addItems({"a", "b", "c"});
    list.item(0)->setSelected(true);
    list.item(1)->setSelected(true);
    int changes = 0;
    // Connected after the first two rows are selected, so the counter sees only what selectRow
    // causes. The check asks for more than zero because replacing a selection may signal more than
    // once.
    QObject::connect(&list, &QListWidget::itemSelectionChanged, [&] { ++changes; });
    ui::selectRow(&list, 2);
    EXPECT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(ui::listText(&list), "c");
    EXPECT_GT(changes, 0);
    // Row -1 clears the selection, and listText then gives an empty string.
    ui::selectRow(&list, -1);
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_EQ(ui::listText(&list), "");
}

TEST(Dialogs, TitleDefaultsToTheProgram) {
    EXPECT_EQ(ui::effectiveTitle(QString()), "Tabwright");
    EXPECT_EQ(ui::effectiveTitle("Compact"), "Compact");
}

TEST(ScriptedDialogs, RecordsBoxesAndAnswersInOrder) {
    support::ScriptedDialogs dialogs;
    dialogs.answerMessage(ui::Answer::Cancel);
    dialogs.answerMessage(ui::Answer::Yes);
    EXPECT_EQ(dialogs.message("first", ui::Buttons::OkCancel, ui::Icon::Question, QString()), ui::Answer::Cancel);
    EXPECT_EQ(dialogs.message("second", ui::Buttons::YesNo, ui::Icon::None, "Own"), ui::Answer::Yes);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, "first");
    EXPECT_EQ(dialogs.boxes()[0].buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(dialogs.boxes()[0].icon, ui::Icon::Question);
    // The box was asked for with an empty title, so the record holds the title after the default
    // is applied.
    EXPECT_EQ(dialogs.boxes()[0].title, "Tabwright");
    EXPECT_EQ(dialogs.boxes()[1].title, "Own");
}

TEST(ScriptedDialogs, FileAnswersPathCancelAndFailure) {
    support::ScriptedDialogs dialogs;
    dialogs.chooseFile(QString("/data/a.mdb"));
    dialogs.cancelFile();
    dialogs.failFile("no device");
    ui::FileRequest request;
    EXPECT_EQ(dialogs.file(request), QString("/data/a.mdb"));
    EXPECT_EQ(dialogs.file(request), std::nullopt);
    // A failing file dialog throws, while a cancelled one returns no value. The count of 3 below
    // shows that the request that threw is recorded too.
    EXPECT_THROW(dialogs.file(request), std::runtime_error);
    EXPECT_EQ(dialogs.fileRequests().size(), 3u);
}

TEST(ScriptedDialogs, AnUnexpectedBoxFailsTheTest) {
    // Passes only when the block raises exactly one nonfatal failure containing the given text.
    // The inner comparison must therefore hold: an unscripted box still returns Closed.
    EXPECT_NONFATAL_FAILURE(
        {
            support::ScriptedDialogs dialogs;
            EXPECT_EQ(dialogs.message("surprise", ui::Buttons::OkCancel, ui::Icon::None, QString()),
                      ui::Answer::Closed);
        },
        "unexpected message box: surprise");
}

TEST(ScriptedDialogs, AnAnswerNeverUsedFailsTheTest) {
    // The object lives inside the block so that its destructor runs there; that is where the
    // unused answer is noticed.
    EXPECT_NONFATAL_FAILURE(
        {
            support::ScriptedDialogs dialogs;
            dialogs.expectMessages(1);
        },
        "left unused");
}

// What a message box shows: the text escaped, its lines kept, a path never broken inside, and the
// blanks as typed.
TEST(MessageText, KeepsPathsWholeAndBlanksAsTyped) {
    struct Case {
        QString text, html;
    };
    const QString open = "<div style=\"white-space:pre-wrap\">", close = "</div>";
    // U+2060 has no width and forbids a line break at its place.
    const QChar j(0x2060);  // word joiner
    // A word holding a slash or backslash gets a joiner between neighbouring characters, but none
    // before its first or after its last, so /a-b/C.MDB cannot wrap inside. A colon alone does not
    // make a path, as the last case shows. Both \r\n and a lone \n become one <br>, and double
    // blanks stay because of pre-wrap.
    const Case cases[] = {
        {"Delete SITES ?", open + "Delete SITES ?" + close},
        {"Delete  attachment for R1 ?", open + "Delete  attachment for R1 ?" + close},
        {"Open: /a-b/C.MDB done", open + "Open: /" + j + "a" + j + "-" + j + "b" + j + "/" + j + "C" + j + "." + j + "M" + j +
                                       "D" + j + "B done" + close},
        {"In: C:\\X<\r\nTo: y", open + "In: C" + j + ":" + j + "\\" + j + "X" + j + "&lt;<br>To: y" + close},
        {"a < b & 'c'\nTabwright32:Label", open + "a &lt; b &amp; 'c'<br>Tabwright32:Label" + close},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::messageHtml(c.text), c.html) << c.text.toStdString();
}

}  // namespace
