// The My tunes kind of the collections tab: the learning-level badges, the filter above the
// list and the pieces of a favourite's row.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "features/library/domain/favorite_learning_level.h"

namespace reelvane::state {
class AppState;
}
namespace reelvane::library {
class Tune;
}
namespace reelvane::widgets {
class DropdownButtonBase;
}

namespace reelvane::set_builder {

/// A level's badge: its label in white on the level's colour, or "全部" on the highest
/// container surface for none; corner radius 4. `fillWidth`: 12 px side padding and as wide as
/// its slot; else 16 px at its natural width.
class LearningLevelBadge : public QWidget {
    Q_OBJECT

public:
    LearningLevelBadge(std::optional<library::FavoriteLearningLevel> level, bool fillWidth,
                       QWidget* parent = nullptr);

    std::optional<library::FavoriteLearningLevel> level() const { return level_; }
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<library::FavoriteLearningLevel> level_;
    bool fillWidth_;
};

/// The badge of `level` (none: "全部") carrying the element key `key`.
QWidget* learningLevelOption(std::optional<library::FavoriteLearningLevel> level,
                             const QString& key, bool fillWidth = true, QWidget* parent = nullptr);

/// The filter row: the caption "学习等级筛选" and the dropdown "favorite-learning-filter"
/// over "all" and the four levels, right-aligned. `onChosen` gets the chosen level (none:
/// all); `button` receives the dropdown.
QWidget* buildLearningFilterControl(
    std::function<void(std::optional<library::FavoriteLearningLevel>)> onChosen,
    std::optional<library::FavoriteLearningLevel> current, widgets::DropdownButtonBase** button,
    QWidget* parent);
/// Shows `current` in the dropdown.
void refreshLearningFilterControl(widgets::DropdownButtonBase* button,
                                  std::optional<library::FavoriteLearningLevel> current);
/// The inline form (landscape header) has no space above it; the other 6 px.
void setLearningFilterInline(QWidget* box, bool inlineForm);

/// The second line of a favourite's row: "版本 p/c", the translated rhythm, the compact key and
/// the translated source, joined with "·".
QString favoriteMetadata(state::AppState& state, const library::Tune& tune);

/// The learning level option name ("all" for none).
QString learningOptionName(std::optional<library::FavoriteLearningLevel> level);

}  // namespace reelvane::set_builder
