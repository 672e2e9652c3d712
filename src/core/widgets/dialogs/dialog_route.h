// A modal alert dialog on the window's route stack: a centred card over a scrim.
#pragma once

#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace reelvane::widgets {

/// A dialog's card: rounded 20, in the theme's dialog background.
class DialogCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The card carries the title (17, weight 700), the content and the actions at its right end, in
/// the dialog colours of the theme. Escape dismisses it (none), a press on the scrim too; Return
/// runs the filled action.
class DialogRoute : public Route {
    Q_OBJECT

public:
    /// Takes `content` over; null: title and actions only.
    DialogRoute(const QString& title, QWidget* content, QWidget* parent = nullptr);

    /// Appends an action button; at most one is `filled` (Return runs it).
    QPushButton* addAction(const QString& text, theme::ButtonVariant variant,
                           std::function<void()> pressed);
    /// Gets focus once the dialog is shown (else the first action).
    void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }
    /// Whether a press on the scrim dismisses the dialog (it does unless told otherwise).
    void setBarrierDismissible(bool dismissible) { barrierDismissible_ = dismissible; }
    /// The card's widest width (560 unless told otherwise); the window's margins still apply.
    void setMaxCardWidth(int width);
    /// The width the card takes where the window has room, however narrow its content would
    /// lay out (a long text that may wrap anywhere); none unless told. Never past the widest.
    void setPreferredCardWidth(int width);

    QFrame* card() const { return card_; }
    QLabel* titleLabel() const { return title_; }
    QPushButton* filledAction() const { return filled_; }

protected:
    void entered() override;
    void exiting(std::function<void()> done) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCard();

    QFrame* card_ = nullptr;
    QLabel* title_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QPushButton* filled_ = nullptr;
    QPointer<QWidget> initialFocus_;
    double scrim_ = 1.0;
    bool barrierDismissible_ = true;
    int maxCardWidth_ = 560;
    int preferredCardWidth_ = 0;
};

/// Paints a dialog's filled action in the error colours, for a choice that deletes or removes.
void setDestructiveAction(QPushButton* action, QWidget* context);

/// A dialog's wrapping body text in the theme's medium body font, named `objectName`.
QLabel* dialogBodyText(const QString& text, const QString& objectName, QWidget* context);

/// `content` in a frameless scroll area that does not scroll sideways, both transparent, so a
/// long dialog body scrolls inside the window on the card's colour.
QScrollArea* scrollableDialogContent(QWidget* content);

}  // namespace reelvane::widgets
