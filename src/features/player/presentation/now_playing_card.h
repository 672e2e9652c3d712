// The upper part of the player page: the current tune's title, the record with the transport
// and the mode controls, and the progress (or the loading progress while a take prepares).
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class PopupMenuButtonBase;
}

namespace reelvane::player {

class CircleModeButton;
class PlayerAlbumCoverSelection;
class PlayerAlbumRecord;
class PlayerIconButton;
class PlayerLoadingProgress;
class PlayerProgressSlider;

/// The title: the medium title style at weight 700; two lines, or, when it does not fit on
/// one line, four lines at one size smaller with a line height of 1.08; an ellipsis ends what
/// does not fit.
class PlayerTuneTitle : public QWidget {
    Q_OBJECT

public:
    explicit PlayerTuneTitle(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    /// The lines shown at the current width.
    const QStringList& lines() const { return lines_; }
    /// 2, or 4 when the text does not fit on one line.
    int maxLines() const { return maxLines_; }
    QFont titleFont() const { return font_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fit {
        QFont font;
        double lineHeight = 0.0;
        int maxLines = 2;
        QStringList lines;
    };
    Fit fit(double width) const;
    void relayout();

    QString text_;
    QFont font_;
    double lineHeight_ = 0.0;
    int maxLines_ = 2;
    QStringList lines_;
};

/// The card. Built for one orientation; `refresh` updates it in place from the state and the
/// controller.
class NowPlayingCard : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onPrevious;
        std::function<void()> onTogglePlay;
        std::function<void()> onNext;
    };

    /// `trailing` (landscape only; may be null) is placed under the progress.
    NowPlayingCard(state::AppState& state, PlayerAlbumCoverSelection& selection, Actions actions,
                   bool landscape, QWidget* trailing, QWidget* parent = nullptr);
    ~NowPlayingCard() override;

    void refresh();

    bool isLandscape() const { return landscape_; }
    PlayerTuneTitle* title() const { return title_; }
    PlayerAlbumRecord* record() const { return record_; }
    PlayerIconButton* previousButton() const { return previous_; }
    PlayerIconButton* playButton() const { return play_; }
    PlayerIconButton* nextButton() const { return next_; }
    widgets::PopupMenuButtonBase* repeatButton() const { return repeat_; }
    CircleModeButton* repeatFace() const { return repeatFace_; }
    CircleModeButton* orderButton() const { return order_; }
    PlayerProgressSlider* progress() const { return progress_; }
    PlayerLoadingProgress* loading() const { return loading_; }
    /// The portrait deck or the landscape one.
    QWidget* deck() const { return deck_; }

    /// The label of a repeat mode.
    static QString repeatLabel(int mode);

private:
    void placeDeck();
    bool eventFilter(QObject* watched, QEvent* event) override;

    state::AppState& state_;
    Actions actions_;
    bool landscape_;
    PlayerTuneTitle* title_ = nullptr;
    QWidget* deck_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    PlayerAlbumRecord* record_ = nullptr;
    PlayerIconButton* previous_ = nullptr;
    PlayerIconButton* play_ = nullptr;
    PlayerIconButton* next_ = nullptr;
    widgets::PopupMenuButtonBase* repeat_ = nullptr;
    CircleModeButton* repeatFace_ = nullptr;
    CircleModeButton* order_ = nullptr;
    PlayerProgressSlider* progress_ = nullptr;
    PlayerLoadingProgress* loading_ = nullptr;
    double recordSize_ = 0.0;
};

}  // namespace reelvane::player
