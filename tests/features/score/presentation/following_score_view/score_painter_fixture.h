// Test helper: small score documents of the painter tests, laid out at a given width.
#pragma once

#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/score_painter.h"

#include <memory>
#include <vector>

namespace reelvane::score::painter_fixture {

/// One event of a note (or a rest) at `start` lasting `duration`, in the measure at
/// `measureStart` of `measureLength` quarters.
inline ScoreEvent note(double start, double duration, double measureStart,
                       double measureLength = 4.0, bool rest = false) {
    ScoreEvent event;
    event.startQuarter = start;
    event.durationQuarter = duration;
    event.measureStartQuarter = measureStart;
    event.measureDurationQuarter = measureLength;
    event.isRest = rest;
    if (!rest) event.pitches.push_back(ScorePitch{69, QStringLiteral("A"), 4, 0, {}});
    event.numberedText = rest ? QStringLiteral("0") : QStringLiteral("2");
    event.abcText = rest ? QStringLiteral("z") : QStringLiteral("A");
    return event;
}

/// A one-section reel in 4/4 of the given events and chords.
inline std::shared_ptr<const ScoreDocument> documentOf(std::vector<ScoreEvent> events,
                                                       std::vector<ScoreChord> chords = {}) {
    ScoreSection section;
    section.title = QStringLiteral("Test Reel");
    section.rhythm = QStringLiteral("Reel");
    section.meter = QStringLiteral("4/4");
    section.key = QStringLiteral("D");
    section.numberedBasis = QStringLiteral("D");
    section.entryCount = 1;
    double end = 0.0;
    for (const ScoreEvent& event : events) {
        end = std::max(end, event.measureStartQuarter + event.measureDurationQuarter);
    }
    section.durationQuarter = end;
    section.endEventIndex = static_cast<int>(events.size());
    return std::make_shared<const ScoreDocument>(
        std::move(events), std::vector<ScoreSection>{section}, std::move(chords), end,
        ScoreDocument::TempoMapBuilder{});
}

/// `measures` measures of eight eighths each.
inline std::vector<ScoreEvent> eighths(int measures) {
    std::vector<ScoreEvent> events;
    for (int m = 0; m < measures; ++m) {
        for (int n = 0; n < 8; ++n) events.push_back(note(m * 4.0 + n * 0.5, 0.5, m * 4.0));
    }
    return events;
}

/// Painter inputs of a document laid out at `width` in `mode` without headers.
inline ScorePainterInputs inputsOf(std::shared_ptr<const ScoreDocument> document,
                                   ScoreNotationMode mode = ScoreNotationMode::numbered,
                                   double width = 1000) {
    ScorePainterInputs inputs;
    inputs.layout = std::make_shared<const ScoreLayout>(
        ScoreLayout::build(*document, mode, std::nullopt, false, width, 600));
    inputs.document = std::move(document);
    inputs.mode = mode;
    inputs.layoutWidth = width;
    return inputs;
}

}  // namespace reelvane::score::painter_fixture
