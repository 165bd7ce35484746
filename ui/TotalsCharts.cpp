// The totals window's charts.
#include "ui/TotalsCharts.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace tallywick::ui
{

QStringList TotalsCharts::Periods(const costview::TotalsTable& table)
{
    QStringList periods;
    for (const std::string& period : table.Periods())
        periods << QString::fromStdString(period);
    return periods;
}

QList<TotalsCharts::Series> TotalsCharts::CostSeries(const costview::TotalsTable& table)
{
    // Drawing only: every figure shown as text stays exact.
    double scale = 1;
    for (int i = 0; i < table.Currency().decimals; ++i)
        scale *= 10;
    QList<Series> costs;
    for (const std::string& group : table.Groups()) {
        Series series{QString::fromStdString(group), {}};
        for (const std::string& period : table.Periods())
            series.values << static_cast<double>(table.CostOf(period, group)) / scale;
        costs << series;
    }
    return costs;
}

QList<TotalsCharts::Series> TotalsCharts::InkSeries(const costview::TotalsTable& table)
{
    QList<Series> inks;
    for (const std::string& ink : table.Inks()) {
        Series series{QString::fromStdString(ink), {}};
        for (const std::string& period : table.Periods())
            series.values << static_cast<double>(table.InkOf(period, ink)) / 100.0;
        inks << series;
    }
    return inks;
}

QChart* TotalsCharts::MakeStackedBars(const QString& title, const QStringList& categories,
                                      const QList<Series>& series, const QString& valueAxisTitle)
{
    auto* chart = new QChart();
    chart->legend()->setVisible(true);
    // Beside the bars, one name a line: below them a dozen inks or long printer names were cut to nothing.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setShowToolTips(true);
    // Redrawn at once when the figures change: an animation would only delay the first picture.
    chart->setAnimationOptions(QChart::NoAnimation);
    Fill(chart, title, categories, series, valueAxisTitle);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart] { FitCategoryLabels(chart); });
    return chart;
}

void TotalsCharts::Fill(QChart* chart, const QString& title, const QStringList& categories,
                        const QList<Series>& series, const QString& valueAxisTitle)
{
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    chart->setTitle(title);

    auto* bars = new QStackedBarSeries();
    double highest = 0;
    QList<double> stacked(categories.size(), 0.0);
    for (const Series& part : series) {
        auto* set = new QBarSet(part.name);
        for (qsizetype i = 0; i < categories.size(); ++i) {
            const double value = i < part.values.size() ? part.values[i] : 0.0;
            set->append(value);
            stacked[i] += value;
        }
        bars->append(set);
    }
    for (double total : stacked)
        highest = std::max(highest, total);
    chart->addSeries(bars);

    auto* categoryAxis = new QBarCategoryAxis();
    categoryAxis->append(categories);
    // Periods are short ("2026-03", "2026-W11"): shown whole rather than cut to an ellipsis.
    categoryAxis->setTruncateLabels(false);
    chart->addAxis(categoryAxis, Qt::AlignBottom);
    bars->attachAxis(categoryAxis);
    auto* valueAxis = new QValueAxis();
    valueAxis->setTitleText(valueAxisTitle);
    valueAxis->setRange(0, highest > 0 ? highest * 1.05 : 1.0);
    valueAxis->applyNiceNumbers();
    valueAxis->setLabelFormat(highest >= 100 ? "%.0f" : "%.2f");
    chart->addAxis(valueAxis, Qt::AlignLeft);
    bars->attachAxis(valueAxis);
    FitCategoryLabels(chart);
}

void TotalsCharts::FitCategoryLabels(QChart* chart)
{
    const QList<QAbstractAxis*> axes = chart->axes(Qt::Horizontal);
    auto* axis = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(axes.first());
    const qreal width = chart->plotArea().width();
    if (!axis || axis->count() == 0 || width <= 0)
        return;
    const QFontMetricsF metrics(axis->labelsFont());
    qreal widest = 0;
    for (const QString& label : axis->categories())
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // Each label has its bar's slot, and flat ones keep half a space apart. Slanting would not help: Qt
    // Charts hides a turned label whose upright box runs into the one before it, and a slanted period's box
    // is wider than the period lying flat.
    const qreal apart = metrics.horizontalAdvance(QLatin1Char(' ')) / 2;
    const int angle = widest + apart <= width / axis->count() ? 0 : -90;
    if (axis->labelsAngle() != angle)
        axis->setLabelsAngle(angle);
}

QImage TotalsCharts::Render(QChart* chart, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // A chart shown in a view belongs to that view's scene; one not shown yet gets a scene of its own here.
    QGraphicsScene own;
    const bool borrowed = chart->scene() == nullptr;
    if (borrowed)
        own.addItem(chart);
    const QRectF before = chart->geometry();
    chart->resize(width, height);
    // Laid out now at the new size, with the labels fitted to it, before it is drawn.
    if (QGraphicsLayout* layout = chart->layout())
        layout->activate();
    FitCategoryLabels(chart);
    if (QGraphicsLayout* layout = chart->layout())
        layout->activate();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        chart->scene()->render(&painter, QRectF(0, 0, width, height), chart->mapRectToScene(chart->rect()));
    }
    chart->setGeometry(before);
    if (borrowed)
        own.removeItem(chart);
    return image;
}

QList<TotalsCharts::Series> TotalsCharts::SeriesOf(const QChart* chart)
{
    QList<Series> out;
    for (QAbstractSeries* abstract : chart->series())
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(abstract))
            for (QBarSet* set : bars->barSets()) {
                Series series{set->label(), {}};
                for (int i = 0; i < set->count(); ++i)
                    series.values << set->at(i);
                out << series;
            }
    return out;
}

QStringList TotalsCharts::CategoriesOf(const QChart* chart)
{
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories->categories();
    return {};
}

} // namespace tallywick::ui
