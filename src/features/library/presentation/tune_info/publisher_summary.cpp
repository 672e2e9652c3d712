/*
 * Turns an optional publisher and a loading flag into text, and shows it either as summary lines
 * or as a two-line tile. Name and member id are resolved separately by shared helpers, so the two
 * views agree on what is shown while a value is awaited or absent. The summary keeps a pool of
 * labels that grows as needed, and hides what it does not use. Its getters read the hidden flags
 * back, so visibility is part of the state and not just appearance.
 */
#include "features/library/presentation/tune_info/publisher_summary.h"

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/content_scroll_area.h"
#include "features/library/data/catalogue/thesession_recording.h"

#include <QHBoxLayout>
#include <cmath>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace reelvane::library {
namespace {

// Separates "not known yet" from "not known": dots while loading, the translated word once loading
// is over.
QString fallback(bool loading) {
    return loading ? QStringLiteral("…") : l10n::tr(u"未知");
}

// A usable name wins over the loading flag. A name that is absent or blank falls back.
QString nameOf(const std::optional<TheSessionPublisher>& publisher, bool loading) {
    if (publisher && publisher->name() && !publisher->name()->trimmed().isEmpty()) {
        return publisher->name()->trimmed();
    }
    return fallback(loading);
}

// Decided apart from the name, so a publisher with member id 12 and no name gives the fallback for
// the name and 12 for the id.
QString memberIdOf(const std::optional<TheSessionPublisher>& publisher, bool loading) {
    if (publisher && publisher->memberId()) return QString::number(*publisher->memberId());
    return fallback(loading);
}

/// A row that scrolls sideways when its text is wider than the sheet, with its bar below it
/// then.
QScrollArea* sideways(QWidget* content, QWidget* parent) {
    return new widgets::ContentScrollArea(content, widgets::ContentScrollArea::Direction::sideways,
                                          parent);
}

}  // namespace

QString publisherLineText(const std::optional<TheSessionPublisher>& publisher, bool loading) {
    return l10n::tr(u"曲目发布者") + QStringLiteral(": ") + nameOf(publisher, loading) +
           QStringLiteral(" · ID: ") + memberIdOf(publisher, loading);
}

// Links 12 and 34 give "Lq ID: 12/34", in the order given and with repeats kept. No links give an
// empty string, which setLqLine takes as the sign to hide its row.
QString lqReferenceText(const std::vector<LqReferenceLink>& links) {
    if (links.empty()) return {};
    QStringList numbers;
    for (const LqReferenceLink& link : links) numbers.append(QString::number(link.number()));
    return QStringLiteral("Lq ID: ") + numbers.join(QLatin1Char('/'));
}

PublisherSummary::PublisherSummary(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tune-info-publisher-summary"));
    const theme::AppTheme& theme = theme::AppTheme::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(2);

    // The box and its layout must exist before setPublisherLines runs below, because that method
    // fetches the layout from the box.
    lineBox_ = new QWidget;
    auto* row = new QHBoxLayout(lineBox_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // Added before any label; labels are inserted in front of it, so they stay at the left.
    row->addStretch(1);
    // Starts with the "unknown" wording rather than the dots, as loading is passed as false.
    setPublisherLines({publisherLineText(std::nullopt, false)});
    column->addWidget(sideways(lineBox_, this));

    auto* lqBox = new QWidget;
    auto* lqLayout = new QHBoxLayout(lqBox);
    lqLayout->setContentsMargins(0, 0, 0, 0);
    lq_ = new QLabel(lqBox);
    lq_->setObjectName(QStringLiteral("tune-lq-reference-text"));
    theme::TextStyle lqStyle = theme.text().bodySmall;
    lqStyle.height = 1.2;
    lq_->setFont(lqStyle.font());
    lq_->setTextFormat(Qt::PlainText);
    // Rounded up to a whole pixel, so a fractional line height is not cut short.
    lq_->setMinimumHeight(static_cast<int>(std::ceil(lqStyle.lineHeight(1.0))));
    lqLayout->addWidget(lq_);
    lqLayout->addStretch(1);
    lqRow_ = sideways(lqBox, this);
    lqRow_->setObjectName(QStringLiteral("tune-lq-reference-row"));
    // Stays hidden until setLqLine receives text.
    lqRow_->hide();
    column->addWidget(lqRow_);
}

// Adds labels until there are enough, then shows and fills the first ones and hides the rest.
// Going from three lines to one keeps three labels, two of them hidden and ready for reuse. The
// cast relies on the box having the horizontal layout set in the constructor.
void PublisherSummary::setPublisherLines(const QStringList& lines) {
    auto* row = static_cast<QHBoxLayout*>(lineBox_->layout());
    const QFont small = theme::AppTheme::of(this).text().bodySmall.font();
    while (lines_.size() < static_cast<std::size_t>(lines.size())) {
        auto* label = new QLabel(lineBox_);
        label->setObjectName(QStringLiteral("tune-info-publisher-line"));
        label->setFont(small);
        // Stops QLabel from reading markup characters in a publisher's name as rich text.
        label->setTextFormat(Qt::PlainText);
        // The current number of labels is the slot just before the stretch: the first label goes
        // to 0 and pushes the stretch to 1.
        row->insertWidget(static_cast<int>(lines_.size()), label);
        lines_.push_back(label);
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const bool used = i < static_cast<std::size_t>(lines.size());
        lines_[i]->setVisible(used);
        // A hidden label keeps its old text, so readers have to check the hidden flag first.
        if (used) lines_[i]->setText(lines.at(static_cast<qsizetype>(i)));
    }
}

void PublisherSummary::setLqLine(const QString& text) {
    lq_->setText(text);
    // Hides the whole scrolling row and not just the label, so that the layout gives up its height
    // as well.
    lqRow_->setVisible(!text.isEmpty());
}

QStringList PublisherSummary::publisherLines() const {
    QStringList texts;
    for (const QLabel* line : lines_) {
        // isHidden() reports the label's own flag, whereas isVisible() would also be false while a
        // parent is not on screen; the lines can thus be read before the window is shown.
        if (!line->isHidden()) texts.append(line->text());
    }
    return texts;
}

QString PublisherSummary::lqLine() const { return lqRow_->isHidden() ? QString() : lq_->text(); }

PublisherTile::PublisherTile(QString label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {
    setObjectName(QStringLiteral("publisher-tile"));
    const theme::AppTheme& theme = theme::AppTheme::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("publisher-tile-title"));
    theme::TextStyle titleStyle = theme.text().bodyLarge;
    titleStyle.weight = 600;
    title_->setFont(titleStyle.font());
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("publisher-tile-subtitle"));
    subtitle_->setFont(theme.text().bodySmall.font());
    subtitle_->setTextFormat(Qt::PlainText);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    // Fills both labels with the loading dots, so it has to come after they are created.
    show(std::nullopt, true);
}

// Can be called again as the lookup proceeds, since it rewrites both texts in full. The
// two-argument form hides QWidget::show() for calls made through this class.
void PublisherTile::show(const std::optional<TheSessionPublisher>& publisher, bool loading) {
    // "unknown" comes through the text lookup here too, as on the summary line.
    title_->setText(label_ + QStringLiteral(": ") + nameOf(publisher, loading));
    subtitle_->setText(QStringLiteral("ID: ") + memberIdOf(publisher, loading) +
                       QStringLiteral(" (") + QString::fromLatin1(TheSessionRecording::siteHost) +
                       QLatin1Char(')'));
}

QString PublisherTile::title() const { return title_->text(); }
QString PublisherTile::subtitle() const { return subtitle_->text(); }

}  // namespace reelvane::library
