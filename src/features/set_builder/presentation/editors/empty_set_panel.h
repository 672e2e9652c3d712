// The set editor's panel while the set has no tunes: a random set of three well-rated tunes
// of one dance type, to practise (or add to the player) at once.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QBoxLayout;

namespace reelvane::widgets {
template <class T>
class AppDropdownButton;
}

namespace reelvane::set_builder {

class EmptySetPanel : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        /// The rhythms a random set can be made of.
        QStringList rhythms;
        std::optional<QString> chosen;
        bool playerMode = false;
        std::function<void(const QString& rhythm)> onRhythm;
        std::function<void()> onStart;
    };

    explicit EmptySetPanel(QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    void setLandscape(bool landscape);
    QPushButton* startButton() const { return start_; }
    widgets::AppDropdownButton<QString>* rhythmDropdown() const { return rhythm_; }
    void retranslate();

private:
    Inputs inputs_;
    QLabel* heading_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* rhythmLabel_ = nullptr;
    widgets::AppDropdownButton<QString>* rhythm_ = nullptr;
    QPushButton* start_ = nullptr;
    QWidget* controls_ = nullptr;
    QBoxLayout* controlsLayout_ = nullptr;
};

}  // namespace reelvane::set_builder
