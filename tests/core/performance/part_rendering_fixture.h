// Builds one program's rendering for the part renderer's tests.
#pragma once

#include "core/arrangement/texture_plan.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/tempo_map.h"
#include "core/performance/part_rendering.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace reelvane::performance::render_fixture {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using audio::TempoMap;
using audio::TempoSpan;
using set_builder::FiddleLegatoStyle;
using set_builder::InstrumentDynamics;
using set_builder::OrnamentIntensity;

// An ordinary note of a reel at velocity 80 unless the fields say otherwise; the serial
// follows the start unless given.
inline RuntimeNote note(double start, double duration, std::vector<int> pitches,
                        RuntimeNote::Fields fields = {}) {
    // The positional arguments win over whatever `fields` already holds for start, duration and
    // pitches.
    fields.start = start;
    fields.duration = duration;
    fields.pitches = std::move(pitches);
    // An empty or zero field counts as not given, so this helper can't make a note of velocity 0
    // or serial 0.
    if (fields.kind.isEmpty()) fields.kind = QStringLiteral("n");
    if (fields.velocity == 0) fields.velocity = 80;
    // Start 0 gives serial 1, 0.25 gives 26 and 4 gives 401. The fraction is cut off, so notes at
    // one start, or within the same hundredth of a quarter, share a serial. Give such notes
    // serials of their own, since the velocity map is keyed by serial.
    if (fields.serial == 0) fields.serial = static_cast<std::int64_t>(start * 100) + 1;
    if (fields.rhythm.isEmpty()) fields.rhythm = QStringLiteral("reel");
    return RuntimeNote(std::move(fields));
}

// Two phrases of a reel's first pass, eight quarters each.
inline TexturePlan twoPhrases() {
    return TexturePlan({TextureEvent({.start = 0, .end = 8, .phrase = 0}),
                        TextureEvent({.start = 8, .end = 16, .phrase = 1, .phraseEnd = true})},
                       1, QStringLiteral("session"));
}

// One program's rendering with its settings and shared collections; a test changes the
// settings it needs and calls `run`. The tempo is 120 half notes a minute in 4/4.
struct Render {
    std::vector<RuntimeNote> notes;
    TexturePlan texture{{}, 1, QStringLiteral("session")};
    // 120 half notes are 240 quarters a minute, so a quarter lasts 250 ms.
    TempoMap tempo{{TempoSpan(0, 400, 120, 2, 4)}, 0};
    audio::PerformanceTimingMap timing{{}};
    int program = 78;
    QString role = QStringLiteral("lead");
    QString style = QStringLiteral("session");
    DynamicRange range = DynamicRange::low;
    bool humanize = false;
    bool calibration = false;
    set_builder::FiddleTechniqueStyle technique = set_builder::FiddleTechniqueStyle::naturalBow;
    FiddleLegatoStyle legato = FiddleLegatoStyle::off;
    OrnamentIntensity intensity = OrnamentIntensity::session;
    InstrumentDynamics dynamics = InstrumentDynamics::normal;
    EnsembleHumanFeel humanFeel = EnsembleHumanFeel::session;
    std::int64_t seed = 11;

    // A test may fill these before a run and read them after it; `before` then holds the shaped
    // velocities by serial. Nothing in this struct clears them, so a second run starts with what
    // the first one left.
    std::unordered_map<std::int64_t, bool> strong;
    std::unordered_map<std::int64_t, int> before;
    OrnamentStarts ornaments;

    // Hands over the struct's own collections, which is how a run's velocities reach `before`, so
    // the `Render` must stay alive while the inputs are in use. The designated initialisers have
    // to keep the order in which `RenderInputs` declares its fields.
    RenderInputs inputs() {
        return RenderInputs{.notes = notes,
                            .dynamicRange = range,
                            .humanizeTiming = humanize,
                            .legatoStyle = legato,
                            .techniqueStyle = technique,
                            .strongStrumBySerial = strong,
                            .texturePlan = texture,
                            .tempoMap = tempo,
                            .timingMap = timing,
                            .performanceStyle = style,
                            .seed = seed,
                            .attackCalibration = calibration,
                            .role = role,
                            .program = program,
                            .programIndex = 2,
                            .ornamentIntensity = intensity,
                            .ornamentStarts = ornaments,
                            .velocityBySerial = before,
                            .instrumentDynamics = dynamics,
                            .humanFeel = humanFeel};
    }

    // Bypasses the fiddle engines: the renderer gets just the records passed in, by default none.
    // A record belongs to the note at the same position in `notes`.
    std::vector<RenderedNote> run(const FiddlePlans& plans = {}) {
        return detail::applyPerformance(inputs(), plans);
    }

    // With the fiddle engines planning over the notes.
    std::vector<RenderedNote> runPlanned() { return applyPerformance(inputs()); }
};

// Keeps the rendered order. Comparing these lists instead of whole notes pins a difference on
// loudness alone.
inline std::vector<int> velocities(const std::vector<RenderedNote>& notes) {
    std::vector<int> out;
    for (const RenderedNote& rendered : notes) out.push_back(rendered.velocity());
    return out;
}

}  // namespace reelvane::performance::render_fixture
