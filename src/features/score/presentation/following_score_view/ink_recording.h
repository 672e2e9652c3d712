#pragma once

#include <QRectF>
#include <QSize>

#include <functional>
#include <vector>

class QPainter;

namespace reelvane::score {

/// The boxes of the ink a drawing leaves, in the painter's device coordinates: lines, curves,
/// ovals and filled shapes by their outline's box, text by its glyphs' ink. Translucent fills
/// (the highlight of the playing note) are not ink. Nothing is painted anywhere.
std::vector<QRectF> recordedInk(QSize size, const std::function<void(QPainter&)>& draw);

}  // namespace reelvane::score
