/*
 * Shows how far the sources of a take have loaded, as a line of text over a bar. The constructor
 * builds both and calls refresh, which reads the playback port anew and derives text and bar from
 * the same progress value.
 */
#include "features/player/presentation/player_loading_progress.h"

#include "core/l10n/app_localizations.h"
#include "core/playback/playback_status.h"
#include "core/playback/source_progress.h"
#include "core/state/collaborators/playback_port.h"
#include "core/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace reelvane::player {

PlayerLoadingProgress::PlayerLoadingProgress(state::PlaybackPort& playback, QWidget* parent)
    : QWidget(parent), playback_(playback) {
    setObjectName(QStringLiteral("player-loading-progress"));
    setFixedHeight(48);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addStretch();
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("player-loading-text"));
    label_->setFont(theme::AppTheme::of(this).text().bodySmall.font());
    label_->setTextFormat(Qt::PlainText);
    column->addWidget(label_);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("player-loading-bar"));
    bar_->setTextVisible(false);
    bar_->setFixedHeight(7);
    column->addWidget(bar_);
    column->addStretch();
    refresh();
}

// The bar's range is the only record of the mode: refresh sets the maximum to 0 for the busy
// state.
bool PlayerLoadingProgress::isDeterminate() const { return bar_->maximum() > 0; }

void PlayerLoadingProgress::refresh() {
    std::optional<playback::SourceProgress> progress;
    // During a count-in, or in any other status than loading, progress stays empty and the plain
    // loading text is used.
    if (playback_.status() == playback::PlaybackStatus::loading && !playback_.isCountingIn())
        progress = playback_.sourceLoadingProgress();
    // With 2 of 5 loaded the bar runs from 0 to 5 and stands at 2. With 5 of 5, or a total of 0,
    // the text changes to the preparing one and the bar turns busy.
    const bool determinate = progress && progress->total >= 1 && progress->loaded < progress->total;
    QString text = progress && !determinate ? l10n::tr(u"正在准备音频…") : l10n::tr(u"正在载入曲目…");
    if (progress) text += QStringLiteral(" %1/%2").arg(progress->loaded).arg(progress->total);
    // One line, ending in an ellipsis when it does not fit.
    const QString shown =
        label_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(1, label_->width()));
    // A label without usable width would elide nearly everything, so it gets the full text; the
    // tool tip keeps the full line in both cases.
    label_->setText(label_->width() > 1 ? shown : text);
    label_->setToolTip(text);
    text_ = text;
    if (determinate) {
        bar_->setRange(0, progress->total);
        bar_->setValue(progress->loaded);
    } else {
        // QProgressBar shows its busy animation when minimum and maximum are both 0.
        bar_->setRange(0, 0);
    }
}

}  // namespace reelvane::player
