// One instrument of the instruments page: on or off, its volume, its solo audition button and,
// while expanded, its playing options.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QString>
#include <QStringView>

#include <functional>

#include "features/set_builder/domain/trad_set.h"

class QCheckBox;
class QLabel;

namespace reelvane::widgets {
class StableSlider;
}

namespace reelvane::instruments {

class InstrumentPerformanceOptions;

/// A compact button drawn with a play, stop or chevron shape in the theme's colours.
class ShapeButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Shape { play, stop, expandMore, expandLess };
    ShapeButton(Shape shape, int side, QWidget* parent = nullptr);
    void setShape(Shape shape);
    Shape shape() const { return shape_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    int side_;
};

/// The card of one program. It holds no state of its own: the page gives it the draft and
/// its flags with `refresh`, and the callbacks hand every action back to the page.
class InstrumentCard : public QFrame {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(bool checked)> onEnabled;
        std::function<void(double value)> onVolume;
        std::function<void()> onExpand;
        std::function<void()> onSolo;
        /// Edits from the options panel.
        std::function<void(const set_builder::TradSet& draft)> update;
        std::function<void(set_builder::AccompanimentRichness richness)> onRichness;
    };

    InstrumentCard(int program, QStringView name, Callbacks callbacks, QWidget* parent = nullptr);

    /// Shows `draft`; `expanded` opens the options, `soloStops` turns the solo button to stop.
    void refresh(const set_builder::TradSet& draft, bool expanded, bool soloStops);
    int program() const { return program_; }
    bool checked() const;
    bool expanded() const { return options_ != nullptr; }
    /// The text right of the slider ("62%").
    QString volumeText() const;
    widgets::StableSlider* slider() const { return slider_; }
    QCheckBox* checkBox() const { return check_; }
    ShapeButton* soloButton() const { return solo_; }
    InstrumentPerformanceOptions* options() const { return options_; }

    /// Whether the whistle is the lead, or the program accompanies.
    static bool isEnabledIn(const set_builder::TradSet& draft, int program);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTexts();

    int program_;
    QString nameSource_;
    Callbacks callbacks_;
    QCheckBox* check_ = nullptr;
    QLabel* name_ = nullptr;
    ShapeButton* expand_ = nullptr;
    ShapeButton* solo_ = nullptr;
    widgets::StableSlider* slider_ = nullptr;
    QLabel* volume_ = nullptr;
    InstrumentPerformanceOptions* options_ = nullptr;
    set_builder::TradSet draft_;
};

}  // namespace reelvane::instruments
