// Heights of tune rows: design heights through the application's text scale.
#pragma once

#include "features/library/domain/favorite_learning_level.h"

#include <QRgb>

namespace reelvane::widgets {

/// `extent` logical pixels at the text scale.
double tuneLineExtentFor(double extent);
/// One library row: 56 at the text scale.
double libraryRowExtentFor();

/// The chip colour of a learning level, wherever a level is shown.
QRgb learningLevelColor(library::FavoriteLearningLevel level);

}  // namespace reelvane::widgets
