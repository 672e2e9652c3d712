// The compact tempo control: minus, the tempo, plus. A click steps by 1, a held button by 5
// every 300 ms; the centre can open the tempo sheet. The owner keeps the tempo.
#pragma once

#include "core/concurrency/timer_source.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace reelvane::widgets {

struct BpmStepperInputs {
    int value = 120;
    int min = 1;
    int max = 400;
    /// Shown instead of the number (a tempo with a fraction, say).
    std::optional<QString> label;
    /// None disables the stepper.
    std::function<void(int)> onChanged;
    /// A click on a button of a disabled stepper.
    std::function<void()> onDisabledTap;
    /// The signs of disabled buttons; none: the theme's disabled colour.
    std::optional<QColor> disabledColor;
    double scale = 1.0;
    bool opensTempoSheet = false;
};

class BpmStepper : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRepeatInterval{300};

    explicit BpmStepper(BpmStepperInputs inputs, concurrency::TimerSource* timers = nullptr,
                        QWidget* parent = nullptr);
    ~BpmStepper() override;

    void setInputs(BpmStepperInputs inputs);
    const BpmStepperInputs& inputs() const { return inputs_; }

    /// The stepper's size for `scale` at the text scale.
    static QSize sizeFor(double scale);

    bool canDecrease() const;
    bool canIncrease() const;
    /// The sign's colour of the button stepping by `delta`.
    QColor signColor(int delta) const;
    bool isRepeating() const { return repeatTimer_ != nullptr; }

    QWidget* minusButton() const { return minus_; }
    QWidget* plusButton() const { return plus_; }
    QWidget* centre() const { return centre_; }

    QSize sizeHint() const override;

    /// Replaces the tempo sheet the centre opens (tests); empty: the tempo sheet.
    static void setTempoSheetOpener(std::function<void(BpmStepper*)> opener);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class BpmStepperButton;
    friend class BpmStepperCentre;

    void tap(int delta);
    void startRepeat(int delta);
    void stopRepeat();
    /// One step from the owner's last value; answers whether it was sent.
    bool step(int delta);
    void openSheet();
    void refresh();

    BpmStepperInputs inputs_;
    /// The caller's timers, handed on to the tempo sheet; null: the event loop's.
    concurrency::TimerSource* givenTimers_ = nullptr;
    std::unique_ptr<concurrency::TimerSource> ownTimers_;
    concurrency::TimerSource& timers_;
    std::unique_ptr<concurrency::Timer> repeatTimer_;
    QWidget* minus_ = nullptr;
    QWidget* centre_ = nullptr;
    QWidget* plus_ = nullptr;
};

}  // namespace reelvane::widgets
