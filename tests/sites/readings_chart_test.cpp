// The readings chart of the Move Sites page, on sample files and on readings tables it refuses.

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "sites/readings_chart.h"
#include "sites/site_readings.h"
#include "sites_fixture.h"

namespace {

using ReadingsChartTest = SitesTest;

// Takes the y of the first point only, so each line passed in must hold at least one point: at(0)
// does no check for an empty series. QString::number keeps six significant digits, which is why
// 38.0 comes out as "Full=38" and 43.3 shows no rounding noise.
QStringList names(const std::vector<QLineSeries*>& lines) {
    QStringList out;
    for (QLineSeries* s : lines) out << s->name() + "=" + QString::number(s->at(0).y());
    return out;
}

// Counts a series as a field line when its first legend marker is visible. value(0) gives null for
// a series without markers, and the && then stops before [0] would index an empty list.
QStringList fieldLines(QChart* chart) {
    QStringList out;
    for (QAbstractSeries* s : chart->series())
        if (chart->legend()->markers(s).value(0) && chart->legend()->markers(s)[0]->isVisible()) out << s->name();
    return out;
}

}  // namespace

TEST_F(ReadingsChartTest, OpensOnTheSelectedSiteAndFollowsTheList) {
    tools::makeSample(a, 3);
    open(a, "");
    select(0, {12});
    page()->cmd_Chart[0]->click();
    sites::ReadingsChart* chart = page()->chartWindow();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->lbl_Site->text(), "Site 12  North Paddock  (R12)");
    EXPECT_EQ(chart->windowTitle(), "Readings of site 12 North Paddock");
    // One line a depth, TYPE left out; the twelve readings, not the three reference rows.
    EXPECT_EQ(fieldLines(chart->chart()), QStringList({"D10", "D20", "D30", "D50", "D80"}));
    ASSERT_NE(chart->fieldLine("D10"), nullptr);
    EXPECT_EQ(chart->fieldLine("D10")->count(), 12);
    EXPECT_DOUBLE_EQ(chart->fieldLine("D10")->at(0).y(), 24.0);
    // Full, Refill and PWP of the first field, labelled.
    EXPECT_EQ(chart->cbo_Reference->currentText(), "D10");
    // Each entry joins a line's name to its first y value, so one comparison covers the order, the
    // labels and the levels.
    EXPECT_EQ(names(chart->referenceLines()), QStringList({"Full=38", "Refill=26", "PWP=14"}));
    EXPECT_EQ(chart->referenceLines()[0]->pointLabelsFormat(), "Full @yPoint (D10)");
    chart->cbo_Reference->setCurrentText("D20");
    // The D20 levels lie 5.3 above those of D10: 38 + 5.3 = 43.3, 26 + 5.3 = 31.3 and 14 + 5.3 =
    // 19.3.
    EXPECT_EQ(names(chart->referenceLines()), QStringList({"Full=43.3", "Refill=31.3", "PWP=19.3"}));
    // Entry 0 stands for no field and removes the reference lines. D20 is then chosen again, so
    // that the change of site below has a choice to keep.
    chart->cbo_Reference->setCurrentIndex(0);
    EXPECT_TRUE(chart->referenceLines().empty());
    chart->cbo_Reference->setCurrentText("D20");

    // Another site selected: the chart shows it, keeping the field of the reference lines.
    select(0, {19});
    EXPECT_EQ(chart->site(), 19);
    EXPECT_EQ(chart->lbl_Site->text(), "Site 19  River Flat  (R19)");
    EXPECT_EQ(chart->cbo_Reference->currentText(), "D20");
    EXPECT_EQ(names(chart->referenceLines()), QStringList({"Full=46.3", "Refill=34.3", "PWP=22.3"}));
    // Several selected: the chart stays on the last one.
    select(0, {19, 26});
    EXPECT_EQ(chart->site(), 19);
    // A double-click opens it again after a close.
    chart->close();
    // A closed chart does not follow the list: site 26 is selected, yet the chart still holds 19.
    // The pointer is used after close(), so closing may only hide the window, not delete it.
    select(0, {26});
    EXPECT_EQ(chart->site(), 19);
    QListWidget* list = page()->Lst_Sites[0];
    // The signal is emitted directly, without a mouse event. Rows count from 0, so item(2) is the
    // third site, 26.
    emit list->itemDoubleClicked(list->item(2));
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->site(), 26);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ReadingsChartTest, LegendHidesALineAndZoomReadoutAndSaveWork) {
    tools::makeSample(a, 1);
    open(a, "");
    select(0, {12});
    page()->cmd_Chart[0]->click();
    sites::ReadingsChart* chart = page()->chartWindow();
    ASSERT_TRUE(chart && chart->isVisible());
    // The positions below depend on the plot area, so the window gets a fixed size and the event
    // loop runs briefly to let the layout settle before anything is mapped.
    chart->resize(900, 560);
    QTest::qWait(20);

    QLineSeries* d10 = chart->fieldLine("D10");
    const QPointF first = d10->at(0);
    // Maps the reading to chart coordinates, so the readout is asked at exactly that point and D10
    // is the nearest line without doubt.
    const QPointF at = chart->chart()->mapToPosition(first, d10);
    EXPECT_EQ(chart->readoutAt(at), "D10  2024-01-01 08:00  24");
    EXPECT_EQ(chart->lbl_Point->text(), "D10  2024-01-01 08:00  24");
    // Hidden by its legend entry, the line leaves the readout to the next nearest one.
    QLegendMarker* marker = chart->chart()->legend()->markers(d10).value(0);
    ASSERT_NE(marker, nullptr);
    emit marker->clicked();
    EXPECT_FALSE(d10->isVisible());
    // Qt hides a legend marker together with its series. The chart has to show the marker again,
    // or there would be no entry left to click to bring the line back.
    EXPECT_TRUE(marker->isVisible());
    // The position is unchanged and only D10 is out of the search, so the answer is the D20
    // reading of the same time.
    EXPECT_EQ(chart->readoutAt(at), "D20  2024-01-01 08:00  29.3");
    emit marker->clicked();
    EXPECT_TRUE(d10->isVisible());

    auto* axis = qobject_cast<QDateTimeAxis*>(chart->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    const QDateTime from = axis->min(), to = axis->max();
    const QRectF plot = chart->chart()->plotArea();
    // The rectangle runs from half to three quarters of the plot's width at full height. Both ends
    // of the time axis must therefore move inwards, which the two comparisons below check
    // separately.
    chart->chart()->zoomIn(QRectF(plot.left() + plot.width() / 2, plot.top(), plot.width() / 4, plot.height()));
    EXPECT_GT(axis->min(), from);
    EXPECT_LT(axis->max(), to);
    chart->cmd_ShowAll->click();
    // Show all must bring back exactly the range saved before the zoom, not one close to it.
    EXPECT_EQ(axis->min(), from);
    EXPECT_EQ(axis->max(), to);

    // The file name is queued before the click because cmd_Save asks for it while the click is
    // being handled. The same button writes a PNG or an SVG according to the extension.
    dialogs.chooseFile(dir.path("chart.png"));
    chart->cmd_Save->click();
    QImage png(QString::fromStdString(dir.path("chart.png")));
    EXPECT_EQ(png.size(), chart->chartView->size());
    dialogs.chooseFile(dir.path("chart.svg"));
    chart->cmd_Save->click();
    std::ifstream svg(dir.path("chart.svg"));
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("D10"), std::string::npos);  // the legend is in the picture
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(ReadingsChartTest, ATableThatCannotBeChartedGetsAMessageInsteadOfAWindow) {
    makeSitesFile(a);
    {
        engine::Database d = engine::DBEngine::instance().Workspaces(0).OpenDatabase(a);
        // The name of a field decides, not that of the table: NODATE has only TYPE and D10,
        // neither holding DATE. NONUMBER has a date, but its one numeric field is TYPE, which does
        // not count.
        d.Execute("CREATE TABLE NODATE (TYPE SHORT, D10 DOUBLE)", 128);
        d.Execute("CREATE TABLE NONUMBER (READDATE DATETIME, TYPE SHORT, NOTE TEXT(20))", 128);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM]) VALUES (1,'No date','NODATE')", 128);
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM]) VALUES (2,'No numbers','NONUMBER')", 128);
        // No table MISSING is created, so this row leads to the engine's own error text.
        d.Execute("INSERT INTO SITES ([SITE],[NAME],[FROM]) VALUES (3,'Gone','MISSING')", 128);
        d.Close();
    }
    open(a, "");
    const std::pair<int, QString> cases[] = {
        {1, "The readings table 'NODATE' has no date field (a field whose name holds DATE), so its readings cannot be charted."},
        {2, "The readings table 'NONUMBER' has no numeric field besides TYPE to chart."},
        {3, "Item not found in this collection: there is no table 'MISSING' in '" + q(a) + "'."},
    };
    for (const auto& [site, message] : cases) {
        select(0, {site});
        // Boxes are not cleared between the cases, so the newest message is read with back().
        dialogs.expectMessages(1);
        page()->cmd_Chart[0]->click();
        ASSERT_FALSE(dialogs.boxes().empty());
        EXPECT_EQ(dialogs.boxes().back().text.toStdString(), message.toStdString()) << site;
        // The window object exists even after a refusal; it just must not be shown.
        ASSERT_NE(page()->chartWindow(), nullptr);
        EXPECT_FALSE(page()->chartWindow()->isVisible()) << site;
    }
    page()->Lst_Sites[0]->clearSelection();
    dialogs.expectMessages(1);
    page()->cmd_Chart[0]->click();
    EXPECT_EQ(dialogs.boxes().back().text, "Select one site to chart its readings.");
}

TEST(SiteReadings, ReferenceRowsInTheirOrderAndNullsLeftOut) {
    support::TempFolder dir;
    engine::Database d =
        engine::DBEngine::instance().Workspaces(0).CreateDatabase(dir.path("r.mdb"), engine::dbLangGeneral, engine::dbVersion20);
    // ID, D10 and D20 are charted as numbers; TYPE, the BIT field and the dates are not. READ_DATE
    // and LASTDATE both hold DATE in their names, and the first one is taken.
    d.Execute("CREATE TABLE R (ID LONG, READ_DATE DATETIME, TYPE SHORT, D10 DOUBLE, OK BIT, D20 SINGLE, LASTDATE DATETIME)", 128);
    // The rows are out of order on purpose. Type -1 occurs twice and row 3 wins over row 6, so its
    // D10 is 1, not 100. Row 7 has no date but still counts, since a reference row needs none,
    // while the undated reading in row 4 is dropped.
    for (const char* row : {"(1, #2024-02-01#, 1, 10, True, 20, Null)", "(2, #2024-01-01#, -3, 3, True, 6, Null)",
                            "(3, #2024-01-01#, -1, 1, True, 2, Null)", "(4, Null, 0, 99, True, 99, Null)",
                            "(5, #2024-01-15#, 0, Null, False, 15, Null)", "(6, #2024-01-01#, -1, 100, True, 200, Null)",
                            "(7, Null, -2, 2, True, Null, Null)"})
        d.Execute(std::string("INSERT INTO R VALUES ") + row, 128);
    const sites::SiteReadings r = sites::readSiteReadings(d, "R");
    d.Close();
    EXPECT_EQ(r.dateField, "READ_DATE");
    EXPECT_EQ(r.fields, (std::vector<std::string>{"ID", "D10", "D20"}));
    // Reading rows in date order; the undated one left out.
    ASSERT_EQ(r.when.size(), 2u);
    // Milliseconds since 1970 with the stored date taken as UTC: 19737 days of 86400000 ms. A
    // shift to local time would break this on machines in other zones.
    EXPECT_DOUBLE_EQ(r.when[0], 1705276800000.0);  // 2024-01-15
    EXPECT_DOUBLE_EQ(r.when[1], 1706745600000.0);  // 2024-02-01
    // Readings are indexed by field, then by row: D10 of 15 January is Null and is kept as NaN, so
    // the row stays in step with r.when. NaN never equals itself, hence isnan.
    EXPECT_TRUE(std::isnan(r.values[1][0]));
    EXPECT_DOUBLE_EQ(r.values[2][1], 20.0);
    ASSERT_EQ(r.references.size(), 3u);
    // Inserted as -3, -1, -2, the reference rows must come out as Full, Refill, PWP. values[1] is
    // D10, because ID takes index 0.
    const std::pair<int, double> expected[] = {{-1, 1.0}, {-2, 2.0}, {-3, 3.0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.references[i].type, expected[i].first);
        EXPECT_DOUBLE_EQ(r.references[i].values[1], expected[i].second);
    }
    EXPECT_EQ(r.references[0].label, "Full");
    EXPECT_EQ(r.references[2].label, "PWP");
    EXPECT_TRUE(std::isnan(r.references[1].values[2]));
}

TEST(SiteReadings, PointsToDrawKeepEachColumnsExtremesInOrder) {
    sites::SiteReadings r;
    const double nan = sites::SiteReadings::kMissing;
    r.when = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // One field, parallel to r.when; the reading at time 5 is missing. The lowest value, 0, is at
    // time 10 and the highest, 9, at time 1, so the points must be sorted by time, not lowest
    // first.
    r.values = {{5, 9, 1, 4, 6, nan, 2, 8, 3, 7, 0, 5}};
    using P = sites::ReadingPoint;
    struct Case {
        double from, to;
        int columns;
        std::vector<P> expected;
    };
    // In the last case the first column ends with the missing reading at time 5, so {4, 6} stands
    // as its last point.
    const Case cases[] = {
        // Few readings a column: every one, Nulls left out, one beyond each end.
        {2, 8, 4, {{1, 9}, {2, 1}, {3, 4}, {4, 6}, {6, 2}, {7, 8}, {8, 3}, {9, 7}}},
        // One column over all twelve: first, lowest, highest, last.
        {0, 11.5, 1, {{0, 5}, {1, 9}, {10, 0}, {11, 5}}},
        // Two columns of six: [0,6) and [6,11.5]; each its first, lowest, highest and last.
        {0, 11.5, 2, {{0, 5}, {1, 9}, {2, 1}, {4, 6}, {6, 2}, {7, 8}, {10, 0}, {11, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sites::pointsToDraw(r, 0, c.from, c.to, c.columns), c.expected) << c.from << ".." << c.to;
}
