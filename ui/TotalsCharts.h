// The totals window's charts on Qt Charts: one bar per period, stacked by printer, account or ink colour.
// The figures come from the totals as they are shown in the table, so chart and table never disagree.
#pragma once

#include "costview/TotalsTable.h"

#include <QList>
#include <QString>
#include <QStringList>

class QChart;
class QImage;

namespace tallywick::ui
{

class TotalsCharts
{
public:
    // One stacked part of every bar: its name and one value per category (period).
    struct Series {
        QString name;
        QList<double> values;
    };

    // A stacked bar chart: categories along the bottom, one set per series, the value axis titled.
    static QChart* MakeStackedBars(const QString& title, const QStringList& categories,
                                   const QList<Series>& series, const QString& valueAxisTitle);
    // Replaces the chart's sets, categories and titles (the chart keeps its place in its view).
    static void Fill(QChart* chart, const QString& title, const QStringList& categories,
                     const QList<Series>& series, const QString& valueAxisTitle);
    // Lays the period labels flat when they fit side by side under the bars, and upright when they do not.
    // Charts made here do it by themselves whenever their plot area changes.
    static void FitCategoryLabels(QChart* chart);
    // The chart drawn into an image of the given size (for the printed and PDF report).
    static QImage Render(QChart* chart, int width, int height);
    // The periods of table, and its figures as the charts stack them: the cost per period of every group in
    // the currency's major unit, and the millilitres per period of every ink. The window and the report
    // made without a window draw the same.
    static QStringList Periods(const costview::TotalsTable& table);
    static QList<Series> CostSeries(const costview::TotalsTable& table);
    static QList<Series> InkSeries(const costview::TotalsTable& table);
    // What a chart shows, read back from its series (the tests compare it with the totals).
    static QList<Series> SeriesOf(const QChart* chart);
    static QStringList CategoriesOf(const QChart* chart);
};

} // namespace tallywick::ui
