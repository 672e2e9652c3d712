// The player's round buttons and the signs drawn on them.
#pragma once

#include <QAbstractButton>
#include <QColor>

class QPainter;

namespace reelvane::player {

/// The signs of the player's controls.
enum class PlayerGlyph {
    play,
    pause,
    previous,
    next,
    playList,
    repeatOne,
    repeat,
    repeatOn,
    shuffle,
};

/// Paints `glyph`, the set's icon of that name, in the square `rect` in `color`.
void paintPlayerGlyph(QPainter& painter, const QRectF& rect, PlayerGlyph glyph, const QColor& color);

/// A 42 × 42 circle with a sign: active, filled and outlined in the primary colour with the
/// sign in the on-primary colour; inactive, the highest surface container with an
/// outline-variant ring and the sign in the on-surface-variant colour.
class CircleModeButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CircleModeButton(PlayerGlyph glyph, QWidget* parent = nullptr);

    void setGlyph(PlayerGlyph glyph);
    PlayerGlyph glyph() const { return glyph_; }
    void setActive(bool active);
    bool isActive() const { return active_; }

    QSize sizeHint() const override { return {42, 42}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PlayerGlyph glyph_;
    bool active_ = false;
};

/// A round icon button of the transport: tonal (the secondary container) or filled (the
/// primary colour). Inside the turning record it paints itself at the record's "vinylScale"
/// and, over a cover, on the primary colour at 80 % ("vinylCoverBackdrop"); its bounds, where
/// it takes clicks, stay whole. Space and Return press it.
class PlayerIconButton : public QAbstractButton {
    Q_OBJECT

public:
    PlayerIconButton(PlayerGlyph glyph, int side, int iconSize, bool filled,
                     QWidget* parent = nullptr);

    void setGlyph(PlayerGlyph glyph);
    PlayerGlyph glyph() const { return glyph_; }
    /// The scale the button is painted at.
    double paintScale() const;

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PlayerGlyph glyph_;
    int side_;
    int iconSize_;
    bool filled_;
};

}  // namespace reelvane::player
