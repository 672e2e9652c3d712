// The focus view's information strip: what is playing now (title, place in the set, pass,
// rhythm, meter and key).
#pragma once

#include "core/theme/styled_text.h"
#include "core/theme/text_style.h"

#include <QWidget>

#include <memory>

namespace reelvane::score {
class ScoreDocument;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::practice {

class AdaptiveTwoLineTitle;

/// One line of styled runs, cut with "…".
class StyledLine : public QWidget {
    Q_OBJECT

public:
    explicit StyledLine(QWidget* parent = nullptr);
    void setContent(theme::StyledText text, theme::TextStyle style);
    QString text() const { return theme::plainText(text_); }
    const theme::StyledText& runs() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    theme::StyledText text_;
    theme::TextStyle style_;
};

/// Reads the state and the port on every `refresh`; the segment that plays wins, then the
/// section under the position, then the first entry's first pass.
class FocusPlaybackInfo : public QWidget {
    Q_OBJECT

public:
    FocusPlaybackInfo(state::AppState& state, QWidget* parent = nullptr);

    void refresh(const std::shared_ptr<const score::ScoreDocument>& document);

    QString titleText() const;
    QString detailsText() const { return details_->text(); }
    const StyledLine* details() const { return details_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    state::AppState& state_;
    AdaptiveTwoLineTitle* singleTitle_ = nullptr;
    StyledLine* title_ = nullptr;
    StyledLine* details_ = nullptr;
};

}  // namespace reelvane::practice
