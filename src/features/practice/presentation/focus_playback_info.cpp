// The focus view's strip.
#include "features/practice/presentation/focus_playback_info.h"

#include "core/l10n/app_localizations.h"
#include "core/playback/playback_segment.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/theme/transposed_tune_style.h"
#include "features/library/domain/tune.h"
#include "features/practice/presentation/adaptive_two_line_title.h"
#include "features/practice/presentation/current_score_page.h"
#include "features/score/domain/score_document.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace reelvane::practice {

// Shows which tune of the practice set is current, with its pass, meter and key. A refresh looks
// for each fact in the playback segment first, then in the score section under the practice
// position, then in the set itself. The results go to StyledLine widgets, which keep the styled
// runs and repaint when the content or the style changes. The title exists in two forms, one of
// them visible according to the practice kind, and titleText reads the visible one. Nothing here
// subscribes to the state, so the owner has to call refresh after a change.
StyledLine::StyledLine(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StyledLine::setContent(theme::StyledText text, theme::TextStyle style) {
    // Equal content returns before anything is touched, so a repeated refresh with the same values
    // costs neither a layout pass nor a repaint.
    if (text == text_ && style == style_) return;
    text_ = std::move(text);
    style_ = std::move(style);
    setAccessibleName(theme::plainText(text_));
    // Both calls are needed: the size hint depends on the text and the font, and the pixels may
    // change even when the size does not.
    updateGeometry();
    update();
}

QSize StyledLine::sizeHint() const {
    const QFontMetricsF metrics(style_.font());
    // Rounding up keeps a fraction of a pixel from cutting the last glyph: an advance of 80.2 asks
    // for 81.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(theme::plainText(text_)))),
                 static_cast<int>(std::ceil(metrics.height())));
}

// A small fixed minimum width lets the layout make the line narrower than its text; the height is
// not given up.
QSize StyledLine::minimumSizeHint() const { return QSize(20, sizeHint().height()); }

void StyledLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Colour 0 means "not set" and falls back to the theme's text colour at paint time. The
    // refresh below sets 0 on purpose, so its lines follow the theme.
    const QColor base = style_.color != 0
                            ? QColor::fromRgba(style_.color)
                            : QColor::fromRgba(theme::AppTheme::of(this).scheme().onSurface);
    theme::drawStyledText(painter, QRectF(rect()), text_, style_.font(), base, 1);
}

FocusPlaybackInfo::FocusPlaybackInfo(state::AppState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("practice-focus-info"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 5, 10, 6);
    column->setSpacing(2);
    // Both title widgets sit in the column under the same object name; refresh shows one and hides
    // the other, so a lookup by that name has to consider visibility.
    singleTitle_ = new AdaptiveTwoLineTitle(15, 14, this);
    singleTitle_->setObjectName(QStringLiteral("practice-focus-title"));
    title_ = new StyledLine(this);
    title_->setObjectName(QStringLiteral("practice-focus-title"));
    details_ = new StyledLine(this);
    details_->setObjectName(QStringLiteral("practice-focus-details"));
    column->addWidget(singleTitle_);
    column->addWidget(title_);
    column->addWidget(details_);
}

QString FocusPlaybackInfo::titleText() const {
    // isVisibleTo asks about the title relative to this strip, so the answer is right even while
    // the strip itself is not on screen.
    return singleTitle_->isVisibleTo(this) ? singleTitle_->text() : title_->text();
}

void FocusPlaybackInfo::refresh(const std::shared_ptr<const score::ScoreDocument>& document) {
    const state::PracticeSession& practice = state_.practice();
    const set_builder::TradSet& set = practice.practiceSet;
    const auto& entries = set.entries();
    // An empty set leaves the earlier texts standing. The return is also a precondition of the
    // clamp below, whose upper bound would otherwise be -1.
    if (entries.empty()) return;

    const double position = practice.practicePositionQuarter;
    const score::ScoreSection* section = nullptr;
    if (document) {
        for (const score::ScoreSection& candidate : document->sections()) {
            // The early break relies on sections in ascending order; the last one that starts at
            // or before the position wins. The tolerance absorbs rounding: position 31.99995
            // already belongs to a section that starts at 32.
            if (candidate.startQuarter > position + 0.0001) break;
            section = &candidate;
        }
    }
    const std::shared_ptr<const playback::PlaybackSegment> segment =
        state_.playback().currentSegment();
    int entryIndex = segment ? segment->entryIndex : section ? section->entryIndex : 0;
    // An index taken from a segment or a section need not fit the present set. With three entries,
    // 5 becomes 2, so the lookup stays in range.
    entryIndex = std::clamp(entryIndex, 0, static_cast<int>(entries.size()) - 1);
    const set_builder::SetEntry& entry = entries[static_cast<std::size_t>(entryIndex)];
    // While a segment exists, its own tune is shown, not the set entry's at that index.
    const library::Tune& tune = segment ? segment->tune : entry.tune();
    const int pass = segment ? segment->pass : section ? section->repeatIndex : 1;
    const int repeats = segment ? segment->repeats : section ? section->repeatCount : entry.repeats();
    std::optional<QString> repairedMeter;
    // The segment and the position can point at different entries for a moment. Without the index
    // comparison the repaired meter of one tune would be shown beside the title of another.
    if (section && section->meterRepaired && section->entryIndex == entryIndex) {
        repairedMeter = section->meter;
    }

    const theme::AppTheme& theme = theme::AppTheme::of(this);
    const bool single = practice.practiceKind == state::PracticeKind::single;
    singleTitle_->setVisible(single);
    title_->setVisible(!single);
    if (single) {
        singleTitle_->setText(l10n::AppLocalizations::current().tuneTitle(tune));
    } else {
        theme::TextStyle style = theme.text().titleMedium;
        style.size = 15;
        style.weight = 600;
        style.color = 0;
        title_->setContent({{l10n::AppLocalizations::current().tuneTitle(tune), std::nullopt}}, style);
    }

    const std::optional<QString> sourceId = state_.library().previewSourceTuneId(tune);
    const l10n::AppLocalizations texts = l10n::AppLocalizations::current();
    const QString text = CurrentScorePage::debugFocusDetails(
        repairedMeter, repeats, pass, sourceId, texts, tune,
        static_cast<int>(entries.size()), entryIndex);
    // A tune with a source version id counts as transposed, and only then is its key passed on as
    // a label to be styled.
    const bool transposed = tune.sourceVersionId().has_value();
    const QString key = library::compactTuneKey(tune.key());
    const QStringList labels = transposed ? QStringList{key} : QStringList{};
    theme::StyledText styled;
    if (repairedMeter) {
        // The meter stands after the rhythm, so the last occurrence before the key is it.
        const qsizetype keyAt = key.isEmpty() ? text.size() : text.lastIndexOf(key);
        // The backward search starts just before the key: with the key at 12 it starts at 11. The
        // lower bound of 0 matters when the key is first or absent, since Qt counts a negative
        // start from the end of the string.
        const qsizetype index = text.lastIndexOf(*repairedMeter, std::max<qsizetype>(0, keyAt - 1));
        styled = theme::TransposedTuneStyle::repairedMeterSpan(text, index, *repairedMeter, labels,
                                                               theme.brightness());
    } else {
        styled = theme::TransposedTuneStyle::metadataText(transposed, labels, text,
                                                          theme.brightness());
    }
    theme::TextStyle detailStyle = theme.text().bodySmall;
    detailStyle.size = 12;
    detailStyle.color = 0;
    details_->setContent(std::move(styled), detailStyle);
}

void FocusPlaybackInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    painter.setPen(QPen(QColor::fromRgba(theme.dividerColor()), 1.0));
    // The half pixel puts the centre of the 1 px pen in the middle of the last pixel row: at
    // height 40 the line covers 39 to 40 and stays sharp.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

}  // namespace reelvane::practice
