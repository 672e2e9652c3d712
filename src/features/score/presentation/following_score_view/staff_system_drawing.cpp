#include "features/score/presentation/following_score_view/score_painter.h"

namespace reelvane::score {

void ScorePainter::drawStaffSystem(QPainter& /*painter*/, const SystemLayout& /*system*/) const {
    // Staff notation is not drawn yet; the loop region and headers around it are.
}

}  // namespace reelvane::score
