// Copying from a label whose text carries break opportunities (zero-width spaces inside paths)
// gives the text as it reads: a pasted path names the file.
#pragma once

class QLabel;

namespace reelvane::widgets {

/// Whenever the selection of `label` is copied (keys or context menu), the clipboard gets it
/// without the zero-width spaces the label shows to wrap long paths. Lives as long as `label`.
void copyWithoutBreakMarks(QLabel* label);

}  // namespace reelvane::widgets
