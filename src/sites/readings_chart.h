#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sites/site_readings.h"
#include "ui/dialogs.h"

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace sites {

/// The readings chart of one site: the readings table's date field along the bottom, one line a
/// numeric field (hidden and shown again by a click on its legend entry), and the Full, Refill
/// and PWP rows as labelled horizontal lines for the field picked in cbo_Reference. A dragged
/// range zooms in, "Show All" zooms out again, the reading nearest the mouse is shown under the
/// chart, and "Save..." writes the chart as a PNG or SVG picture.
class ReadingsChart : public QWidget {
    Q_OBJECT
public:
    ReadingsChart(ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~ReadingsChart() override;

    QLabel* lbl_Site;              ///< "Site 12  North Paddock  (R12)"
    QComboBox* cbo_Reference;      ///< "(none)", then each charted field
    QPushButton* cmd_ShowAll;      ///< "Show All": back to every reading after a zoom
    QPushButton* cmd_Save;         ///< "Save...": PNG or SVG
    QChartView* chartView;
    QLabel* lbl_Point;             ///< the reading nearest the mouse: field, date, value

    /// Reads and shows the readings of a site. On a table that cannot be charted the chart is
    /// emptied, the reason shown in its place and returned; nothing is returned otherwise.
    std::optional<std::string> showSite(engine::Database& db, std::int32_t site, const QString& name, const std::string& table);

    /// The site shown (0 before the first).
    std::int32_t site() const { return site_; }
    QChart* chart() const;
    /// The line of a field, nullptr when there is none.
    QLineSeries* fieldLine(const QString& field) const;
    /// The reference lines shown now.
    std::vector<QLineSeries*> referenceLines() const { return references_; }
    /// What the readout says for the point at `pos` of the chart view (also set in lbl_Point).
    QString readoutAt(const QPointF& pos);
    /// Writes the chart to `path`: an SVG picture for a name ending in .svg, else a PNG. False on failure.
    bool saveTo(const QString& path);
    /// "Save...": asks for a file and writes the chart there.
    void cmd_Save_Click();

private:
    void showReferences();
    void fitValues();
    void drawRange();
    void placeReferences();

    ui::Dialogs& dialogs_;
    QChart* chart_;
    QDateTimeAxis* axisX_;
    QValueAxis* axisY_;
    SiteReadings data_;
    std::vector<QLineSeries*> lines_, references_;
    std::int32_t site_ = 0;
    double shift_ = 0;  ///< what is added to a reading's time to draw it (see showSite)
};

}  // namespace sites
