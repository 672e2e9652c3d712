// The practice tips shown on the first visit to the practice tab.
#pragma once

#include <QFuture>

class QWidget;

namespace reelvane::home {

/// An option sheet keyed "practice-introduction", titled with the tips' title: four tips, each
/// an icon and a line of text, between 1 px dividers, then a right-aligned "Got it" button
/// ("practice-introduction-close") that closes it. Completes when the sheet closes in any way.
/// Throws StateError when no route stack encloses `context`.
QFuture<void> showPracticeIntroductionSheet(QWidget* context);

}  // namespace reelvane::home
