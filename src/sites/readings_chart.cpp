/*
 * Draws one site's readings as a zoomable line chart with a readout and picture export. showSite
 * loads the rows into data_, adds an empty line for each field and sets the date range; drawRange
 * then fills the lines, and does so again on each later range change. showReferences adds the
 * horizontal lines of the picked field, placeReferences stretches them over the dates shown, and
 * fitValues sizes the value axis. lines_, data_.fields and data_.values share one index, so they
 * must be replaced together. Times in data_ are unshifted: shift_ is added to draw a point and
 * taken off again to look one up.
 */
#include "sites/readings_chart.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "ui/widgets.h"

namespace sites {

namespace {

/// A chart view that reports where the mouse is, for the readout under the chart.
class TrackingView : public QChartView {
public:
    // Without mouse tracking Qt reports moves only while a button is held down, and the readout
    // would stay still on plain hovering.
    TrackingView(QChart* chart, QWidget* parent) : QChartView(chart, parent) { setMouseTracking(true); }
    std::function<void(const QPointF&)> moved;

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (moved) moved(event->position());
        // The base class still needs the event, as it draws the rubber band of a zoom drag.
        QChartView::mouseMoveEvent(event);
    }
};

// Formats an unshifted time from data_, hence UTC: the date and time come out as the file has
// them. A reading at exactly midnight shows its date alone.
QString dateText(double ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)), Qt::UTC);
    return t.time() == QTime(0, 0) ? t.toString("yyyy-MM-dd") : t.toString("yyyy-MM-dd HH:mm");
}

// Six significant digits, so 38.1234567 reads "38.1235".
QString valueText(double v) { return QString::number(v, 'g', 6); }

}  // namespace

ReadingsChart::ReadingsChart(ui::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), chart_(new QChart), axisX_(new QDateTimeAxis), axisY_(new QValueAxis) {
    setObjectName("frm_Chart");
    // Closing the window only hides it; the object lives on and can be shown again with another
    // site.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(900, 560);
    lbl_Site = ui::makeLabel(this, "lbl_Site", "");
    QFont big = lbl_Site->font();
    big.setBold(true);
    lbl_Site->setFont(big);
    cbo_Reference = ui::named(new QComboBox(this), "cbo_Reference");
    cmd_ShowAll = ui::makeButton(this, "cmd_ShowAll", "Show All");
    cmd_Save = ui::makeButton(this, "cmd_Save", "Save...");
    lbl_Point = ui::makeLabel(this, "lbl_Point", " ");

    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    axisX_->setFormat("yyyy-MM-dd");
    chart_->legend()->setAlignment(Qt::AlignRight);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    // The view takes ownership of the chart, and the chart of the axes and series added to it.
    auto* view = new TrackingView(chart_, this);
    view->setObjectName("chartView");
    view->setRenderHint(QPainter::Antialiasing);
    // A drag selects dates only; the value axis is left to fitValues.
    view->setRubberBand(QChartView::HorizontalRubberBand);
    view->moved = [this](const QPointF& pos) { readoutAt(pos); };
    chartView = view;

    auto* top = new QHBoxLayout;
    top->addWidget(lbl_Site, 1);
    top->addWidget(new QLabel("Full, Refill, PWP of:", this));
    top->addWidget(cbo_Reference);
    top->addWidget(cmd_ShowAll);
    top->addWidget(cmd_Save);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(chartView, 1);
    column->addWidget(lbl_Point);

    connect(cmd_ShowAll, &QPushButton::clicked, this, [this] { chart_->zoomReset(); });
    connect(cmd_Save, &QPushButton::clicked, this, [this] { cmd_Save_Click(); });
    // Fires on code changes to the box as well as on a user's pick, which is why showSite blocks
    // the box's signals while it refills it.
    connect(cbo_Reference, &QComboBox::currentIndexChanged, this, [this] { showReferences(); });
    // Zooming, "Show All" and setRange all arrive here, so the points are thinned afresh for
    // whatever range is now shown.
    connect(axisX_, &QDateTimeAxis::rangeChanged, this, [this] { drawRange(); });
}

ReadingsChart::~ReadingsChart() = default;

QChart* ReadingsChart::chart() const { return chart_; }

QLineSeries* ReadingsChart::fieldLine(const QString& field) const {
    for (QLineSeries* s : lines_)
        if (s->name() == field) return s;
    return nullptr;
}

std::optional<std::string> ReadingsChart::showSite(engine::Database& db, std::int32_t site, const QString& name,
                                                   const std::string& table) {
    site_ = site;
    const QString caption = QString("Site %1  %2  (%3)").arg(site).arg(name, QString::fromStdString(table));
    setWindowTitle(QString("Readings of site %1 %2").arg(site).arg(name));
    // Taken before the box is refilled, so that going from site to site keeps the same field
    // picked where the next table has it too.
    const QString kept = cbo_Reference->currentText();
    // Undone while the old lines and data_ still match, because the range change can run
    // drawRange, which reads both.
    chart_->zoomReset();
    // This deletes the series, reference lines included, so both pointer lists have to be emptied
    // before anything walks them again.
    chart_->removeAllSeries();
    lines_.clear();
    references_.clear();
    lbl_Point->setText(" ");
    try {
        data_ = readSiteReadings(db, table);
    } catch (const engine::Error& e) {
        // Empty data goes with the emptied lines_: the readout then finds no reading to report,
        // and no rows of the previous site remain behind the error text.
        data_ = SiteReadings{};
        lbl_Site->setText(caption + "    " + QString::fromStdString(e.description()));
        const QSignalBlocker quiet(cbo_Reference);
        cbo_Reference->clear();
        return e.description();
    }
    lbl_Site->setText(caption);
    axisX_->setTitleText(QString::fromStdString(data_.dateField));
    // The axis labels its dates in local time and the files' dates carry no zone: the points move
    // by the local offset (of the first reading), so that a reading of 08:00 is drawn at 08:00.
    shift_ = 0;
    if (!data_.when.empty()) {
        // The same clock time is read once as UTC and once as local time, and the difference is
        // the shift. At two hours ahead of UTC, local 08:00 is 06:00 UTC, so shift_ is -7200000 ms
        // and the axis labels the moved point 08:00.
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(data_.when.front()), Qt::UTC);
        shift_ = static_cast<double>(QDateTime(utc.date(), utc.time(), Qt::LocalTime).toMSecsSinceEpoch()) - data_.when.front();
    }
    for (size_t f = 0; f < data_.fields.size(); ++f) {
        auto* line = new QLineSeries(chart_);
        line->setName(QString::fromStdString(data_.fields[f]));
        // The series has to belong to the chart before an axis can be attached to it. It has no
        // points yet; drawRange supplies them.
        chart_->addSeries(line);
        line->attachAxis(axisX_);
        line->attachAxis(axisY_);
        lines_.push_back(line);
    }
    // Runs before any reference line exists, so just the field lines get a click handler.
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            QAbstractSeries* series = marker->series();
            series->setVisible(!series->isVisible());
            // The entry stays in the legend, dimmed while its line is hidden, so that it can be shown again.
            marker->setVisible(true);
            QBrush label = marker->labelBrush();
            QColor color = label.color();
            color.setAlphaF(series->isVisible() ? 1.0 : 0.4);
            label.setColor(color);
            marker->setLabelBrush(label);
            // A hidden line no longer counts towards the value axis, so the remaining ones are
            // fitted anew.
            fitValues();
        });
    }
    // The range is at least one day (86400000 ms) long: a single reading gets the day that follows
    // it, and a table without readings gets day 0, so the axis never has zero length.
    const double first = data_.when.empty() ? 0.0 : data_.when.front();
    const double last = data_.when.empty() ? 86400000.0 : std::max(data_.when.back(), first + 86400000.0);
    axisX_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first + shift_)),
                     QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last + shift_)));
    // Called outright because rangeChanged stays silent when the new site covers the same dates as
    // the last one, and the new lines would then remain empty.
    drawRange();
    {
        // Blocked for the whole refill, so that showReferences runs once, below, and not for each
        // half-filled state of the box.
        const QSignalBlocker quiet(cbo_Reference);
        cbo_Reference->clear();
        cbo_Reference->addItem("(none)");
        for (const std::string& f : data_.fields) cbo_Reference->addItem(QString::fromStdString(f));
        const int again = cbo_Reference->findText(kept);
        // findText gives -1 for a field this table lacks and 0 for "(none)". Both fall back to the
        // first field if the table has reference rows, else to "(none)"; a pick of "(none)" is
        // therefore not carried over to a site with reference rows.
        cbo_Reference->setCurrentIndex(again > 0 ? again : (data_.references.empty() ? 0 : 1));
    }
    showReferences();
    return std::nullopt;
}

void ReadingsChart::showReferences() {
    for (QLineSeries* s : references_) {
        // removeSeries hands ownership back to the caller, so the line must be deleted here.
        chart_->removeSeries(s);
        delete s;
    }
    references_.clear();
    // Entry 0 is "(none)", so entry 3 stands for field 2. "(none)" gives -1 and an empty box -2,
    // and neither draws a line.
    const int f = cbo_Reference->currentIndex() - 1;
    if (f >= 0 && f < static_cast<int>(data_.fields.size())) {
        const QPen fieldPen = lines_[static_cast<size_t>(f)]->pen();
        for (const SiteReadings::Reference& ref : data_.references) {
            const double v = ref.values[static_cast<size_t>(f)];
            // A reference row without a value for this field gets no line.
            if (std::isnan(v)) continue;
            auto* line = new QLineSeries(chart_);
            line->setName(QString::fromStdString(ref.label));
            // Keeps the value with the line, where placeReferences and fitValues read it back
            // whatever points the line holds.
            line->setProperty("value", v);
            QPen pen(fieldPen.color(), 1.5, Qt::DashLine);
            line->setPen(pen);
            // Qt replaces @yPoint by the point's value, so a Full row of 38 for field D10 is
            // labelled "Full 38 (D10)".
            line->setPointLabelsFormat(QString::fromStdString(ref.label) + " @yPoint (" + QString::fromStdString(data_.fields[static_cast<size_t>(f)]) + ")");
            line->setPointLabelsVisible(true);
            chart_->addSeries(line);
            line->attachAxis(axisX_);
            line->attachAxis(axisY_);
            // The label on the line already names it, and a legend entry here would have no click
            // handler.
            for (QLegendMarker* marker : chart_->legend()->markers(line)) marker->setVisible(false);
            references_.push_back(line);
        }
        placeReferences();
    }
    // Also needed for "(none)": the axis shrinks back once the old reference lines are gone.
    fitValues();
}

void ReadingsChart::drawRange() {
    // Years of daily readings hold far more points than the chart has pixels: each line gets the
    // points that draw it at this width and zoom, read again whenever the range changes.
    const double from = static_cast<double>(axisX_->min().toMSecsSinceEpoch()) - shift_;
    const double to = static_cast<double>(axisX_->max().toMSecsSinceEpoch()) - shift_;
    // The minimum of 1000 keeps enough detail when the view is still small, such as before its
    // first layout.
    const int columns = std::max(1000, chartView->width());
    for (size_t f = 0; f < lines_.size(); ++f) {
        const std::vector<ReadingPoint> points = pointsToDraw(data_, f, from, to, columns);
        QList<QPointF> drawn;
        drawn.reserve(static_cast<qsizetype>(points.size()));
        for (const ReadingPoint& p : points) drawn.append(QPointF(p.when + shift_, p.value));
        // Replaces all points in one step, which spares a chart update for each point.
        lines_[f]->replace(drawn);
    }
    placeReferences();
}

void ReadingsChart::placeReferences() {
    // Across the dates shown, with one label ("Full 38 (D10)") a little short of the right-hand
    // end, where it stays inside the plot whatever the zoom.
    const double from = static_cast<double>(axisX_->min().toMSecsSinceEpoch());
    const double to = static_cast<double>(axisX_->max().toMSecsSinceEpoch());
    for (QLineSeries* line : references_) {
        const double v = line->property("value").toDouble();
        // The ends come straight from the axis and are already shifted. Over ten days the points
        // lie at days 0, 9 and 10, and only the middle one keeps its label.
        line->replace(QList<QPointF>{{from, v}, {from + 0.9 * (to - from), v}, {to, v}});
        line->setPointConfiguration(0, QXYSeries::PointConfiguration::LabelVisibility, false);
        line->setPointConfiguration(2, QXYSeries::PointConfiguration::LabelVisibility, false);
    }
}

// Fits the value axis to the visible field lines and the reference lines. It goes through every
// reading rather than the thinned points in view, so the scale holds still while the dates are
// zoomed.
void ReadingsChart::fitValues() {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (size_t f = 0; f < lines_.size(); ++f) {
        if (!lines_[f]->isVisible()) continue;
        for (double v : data_.values[f])
            if (!std::isnan(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    }
    for (QLineSeries* s : references_) {
        low = std::min(low, s->property("value").toDouble());
        high = std::max(high, s->property("value").toDouble());
    }
    // With no value at all, low is still plus infinity and high minus infinity; the axis then gets
    // 0 to 1.
    if (!(low <= high)) low = 0, high = 1;
    // A flat line needs some height: 38 alone becomes 37 to 39, and with the room added 36.92 to
    // 39.08.
    if (low == high) low -= 1, high += 1;
    // A little room above and below, so that a line at the lowest or highest value (a PWP line,
    // say) is not drawn on the frame of the plot.
    const double room = (high - low) * 0.04;
    axisY_->setRange(low - room, high + room);
    // Widens the range to round tick values, so the final limits can lie further out than those
    // just set.
    axisY_->applyNiceNumbers();
}

QString ReadingsChart::readoutAt(const QPointF& pos) {
    QString text = " ";
    if (!data_.when.empty() && chart_->plotArea().contains(pos)) {
        QPointF value = chart_->mapToValue(pos);
        value.setX(value.x() - shift_);
        // The binary search relies on data_.when being in ascending order.
        const auto at = std::lower_bound(data_.when.begin(), data_.when.end(), value.x());
        size_t row = static_cast<size_t>(at - data_.when.begin());
        // Picks the nearer neighbour. With readings at 10 and 20, a mouse at 14 first finds 20,
        // then steps back to 10 as 4 is less than 6; at 15 the later one stays. Past the last
        // reading, it steps back to that one.
        if (row == data_.when.size() || (row > 0 && value.x() - data_.when[row - 1] < data_.when[row] - value.x())) --row;
        // Of the lines shown, the one nearest the mouse at that date.
        int best = -1;
        double distance = std::numeric_limits<double>::infinity();
        for (size_t f = 0; f < lines_.size(); ++f) {
            const double v = data_.values[f][row];
            if (!lines_[f]->isVisible() || std::isnan(v)) continue;
            // The strict comparison leaves the earlier field in place when two are equally near.
            if (std::fabs(v - value.y()) < distance) distance = std::fabs(v - value.y()), best = static_cast<int>(f);
        }
        if (best >= 0)
            text = QString("%1  %2  %3").arg(QString::fromStdString(data_.fields[static_cast<size_t>(best)]), dateText(data_.when[row]),
                                             valueText(data_.values[static_cast<size_t>(best)][row]));
    }
    lbl_Point->setText(text);
    return text;
}

// The ending is compared without regard to case, and any ending other than svg gets PNG data.
bool ReadingsChart::saveTo(const QString& path) {
    if (QFileInfo(path).suffix().compare("svg", Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(chartView->size());
        svg.setViewBox(QRect(QPoint(0, 0), chartView->size()));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        chartView->render(&painter);
        // The picture is complete only once painting has ended, so this result decides whether the
        // save succeeded.
        return painter.end();
    }
    return chartView->grab().save(path, "PNG");
}

void ReadingsChart::cmd_Save_Click() {
    ui::FileRequest request;
    request.mode = ui::FileRequest::Mode::SaveAs;
    request.initialPath = QString("site-%1.png").arg(site_);
    request.filter = "Pictures (*.png *.svg)";
    request.defaultSuffix = "png";
    request.caption = "Save the chart";
    request.confirmOverwrite = true;
    const std::optional<QString> path = dialogs_.file(request);
    // Without a chosen path nothing is written and no message appears.
    if (!path) return;
    if (!saveTo(*path)) dialogs_.message("The chart could not be saved as " + *path + ".", ui::Buttons::Ok, ui::Icon::Critical);
}

}  // namespace sites
