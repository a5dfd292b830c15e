// SPDX-License-Identifier: GPL-3.0-or-later
// The chart library (libdecldesk_ratechart.so): the one place that links Qt Charts.
#include "reference/currency/ratechart.h"

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtCore/QDateTime>

#include <algorithm>

namespace {

// Draws dated rates as a red line and offers its functions as one table of pointers. The C entry
// point answers that table: create builds the view, setPoints replaces the line's points and
// refits both axes, and pointCount reads the series back. The widget given to the last two must
// come from create, because they cast it to this class.
class TRateChartView : public QChartView
{
public:
    explicit TRateChartView(QWidget *parent) : QChartView(parent)
    {
        auto *chart = new QChart;
        chart->legend()->hide();
        series = new QLineSeries(chart);
        series->setColor(Qt::red);
        chart->addSeries(series);
        axisX = new QDateTimeAxis(chart);
        axisX->setFormat(QStringLiteral("dd-MM"));
        axisX->setLabelsAngle(90);
        axisX->setGridLineVisible(false);
        axisY = new QValueAxis(chart);
        axisY->setGridLineVisible(false);
        chart->addAxis(axisX, Qt::AlignBottom);
        chart->addAxis(axisY, Qt::AlignLeft);
        // Both axes must already be added to the chart, or attachAxis does not take them.
        series->attachAxis(axisX);
        series->attachAxis(axisY);
        setChart(chart);
    }

    QLineSeries *series = nullptr;
    QDateTimeAxis *axisX = nullptr;
    QValueAxis *axisY = nullptr;
};

QWidget *createRateChart(QWidget *parent)
{
    return new TRateChartView(parent);
}

void setRateChartPoints(QWidget *chart, const QList<QPointF> &points)
{
    auto *view = static_cast<TRateChartView *>(chart);
    view->series->replace(points);
    // An empty list clears the line and leaves the axes at their former range; there is no lowest
    // or highest point to read.
    if (points.isEmpty())
        return;
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    const double spread = high->y() - low->y();
    // The first and last points bound the time axis, so the list must run in ascending time; a
    // single point gets one day of width.
    view->axisX->setRange(
        QDateTime::fromMSecsSinceEpoch(qint64(points.first().x())),
        QDateTime::fromMSecsSinceEpoch(qint64(points.last().x())).addDays(points.size() == 1 ? 1 : 0));
    // Rates from 90 to 100 give an axis from 88.99 to 101.01; when all are equal, the 0.01 alone
    // keeps it from collapsing.
    view->axisY->setRange(low->y() - spread * 0.1 - 0.01, high->y() + spread * 0.1 + 0.01);
}

qsizetype rateChartPointCount(const QWidget *chart)
{
    return static_cast<const TRateChartView *>(chart)->series->count();
}

} // namespace

extern "C" Q_DECL_EXPORT const TRateChartLibrary *DeclDeskRateChartLibrary()
{
    static const TRateChartLibrary library{RateChartLibraryVersion, &createRateChart, &setRateChartPoints,
                                           &rateChartPointCount};
    return &library;
}
