// Test helper: a score document read as a musician reads its staff, and its bars as the tune
// has them. A head reads as its line or space, altered by a sign drawn in front of it, else by
// the last sign drawn on that step earlier in the same drawn bar, else by the key signature in
// force; a head tied over from the note before reads as that note. Written on its own, without
// the program's code for signs, so that it checks that code.
#pragma once

#include "features/score/domain/score_document.h"
#include "features/score/domain/score_layout.h"
#include "features/score/domain/staff_geometry.h"

#include <QRegularExpression>
#include <QString>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace reelvane::testing {

/// The alteration a sign drawn on a staff shows; 99 for a sign it does not know.
inline int signAlteration(const QString& sign) {
    static const std::map<QString, int> signs = {
        {QStringLiteral("♯"), 1},  {QStringLiteral("#"), 1},   {QStringLiteral("♭"), -1},
        {QStringLiteral("b"), -1}, {QStringLiteral("♮"), 0},   {QStringLiteral("n"), 0},
        {QStringLiteral("𝄪"), 2},  {QStringLiteral("𝄫"), -2}};
    const auto found = signs.find(sign);
    return found == signs.end() ? 99 : found->second;
}

/// Every drawn head whose reading is not the pitch it stands for: "bar <start>: <step><octave>
/// reads <midi> for <midi>". Grace heads count as drawn signs for the heads after them.
inline std::vector<std::string> misreadHeads(const score::ScoreDocument& document) {
    static const QString letters = QStringLiteral("CDEFGAB");
    static constexpr std::array<int, 7> semitones = {0, 2, 4, 5, 7, 9, 11};
    std::vector<std::string> faults;
    const auto& events = document.events();
    for (const score::ScoreSection& section : document.sections()) {
        std::map<int, int> drawn;
        std::array<int, 7> key{};
        double barStart = -1e9;
        QString keyText;
        std::map<int, int> readBefore;  // the previous event's readings, by diatonic number
        bool tiedBefore = false;
        const int end = std::min<int>(section.endEventIndex, static_cast<int>(events.size()));
        for (int i = std::max(section.firstEventIndex, 0); i < end; ++i) {
            const score::ScoreEvent& event = events[static_cast<std::size_t>(i)];
            const QString eventKey = event.key.value_or(section.key);
            if (std::abs(event.measureStartQuarter - barStart) > 0.001 || eventKey != keyText) {
                drawn.clear();
                barStart = event.measureStartQuarter;
                if (eventKey != keyText || i == section.firstEventIndex) {
                    key = {};
                    for (const score::StaffKeySign& sign : score::staffKeySignature(eventKey))
                        key[static_cast<std::size_t>(letters.indexOf(sign.step))] =
                            signAlteration(sign.symbol);
                    keyText = eventKey;
                }
            }
            const auto read = [&](const score::ScorePitch& pitch, bool mayTie) {
                const int letter = static_cast<int>(letters.indexOf(pitch.step.toUpper()));
                const int diatonic = 7 * pitch.octave + std::max(letter, 0);
                int alter = 0;
                if (mayTie && tiedBefore && readBefore.contains(diatonic) && pitch.accidental.isEmpty()) {
                    alter = readBefore[diatonic];
                } else if (!pitch.accidental.isEmpty()) {
                    alter = signAlteration(pitch.accidental);
                    drawn[diatonic] = alter;
                } else if (drawn.contains(diatonic)) {
                    alter = drawn[diatonic];
                } else if (letter >= 0) {
                    alter = key[static_cast<std::size_t>(letter)];
                }
                return std::pair{diatonic, alter};
            };
            const auto midiOf = [](const score::ScorePitch& pitch, int alter) {
                const int letter = static_cast<int>(letters.indexOf(pitch.step.toUpper()));
                return 12 * (pitch.octave + 1) + semitones[static_cast<std::size_t>(std::max(letter, 0))] +
                       alter;
            };
            for (const score::ScoreGraceNote& grace : event.graceNotes) read(grace.pitch, false);
            std::map<int, int> readNow;
            if (!event.isRest) {
                for (const score::ScorePitch& pitch : event.pitches) {
                    const auto [diatonic, alter] = read(pitch, true);
                    readNow[diatonic] = alter;
                    const int heard = midiOf(pitch, alter);
                    if (heard != pitch.midi) {
                        faults.push_back("bar at " + std::to_string(event.measureStartQuarter) +
                                         ": " + pitch.step.toStdString() +
                                         std::to_string(pitch.octave) + " reads " +
                                         std::to_string(heard) + " for " +
                                         std::to_string(pitch.midi));
                    }
                }
            }
            for (const score::ScoreGraceNote& grace : event.graceNotesAfter) read(grace.pitch, false);
            readBefore = std::move(readNow);
            tiedBefore = event.tieToNext && !event.isRest;
        }
    }
    return faults;
}

/// Quarters of a full bar of a meter ("6/8" is 3; "C" 4); 0 for one without a length.
inline double fullBarOf(const QString& meter) {
    static const QRegularExpression fraction(QStringLiteral("^(\\d+)\\s*/\\s*(\\d+)$"));
    const QString text = meter.trimmed();
    if (text == QLatin1String("C")) return 4.0;
    if (text == QLatin1String("C|")) return 4.0;
    const QRegularExpressionMatch match = fraction.match(text);
    if (!match.hasMatch() || match.captured(2).toDouble() < 1) return 0.0;
    return 4.0 * match.captured(1).toDouble() / match.captured(2).toDouble();
}

/// The drawn bars that stand alone though the tune joins them to the bar before: a short bar
/// after a short bar of the same meter that together make one full bar ("bar <n> of <length>
/// after <length>").
inline std::vector<std::string> pickupsLeftAlone(const score::ScoreDocument& document,
                                                 const score::ScoreLayout& layout) {
    std::vector<std::string> faults;
    const auto& events = document.events();
    const score::MeasureLayout* before = nullptr;
    int sectionBefore = -1;
    int number = 0;
    for (const score::SystemLayout& system : layout.systems) {
        for (const score::MeasureLayout& measure : system.measures) {
            ++number;
            if (measure.first >= measure.last) {
                before = nullptr;
                continue;
            }
            const score::ScoreEvent& head = events[static_cast<std::size_t>(measure.first)];
            const QString meter = head.meter.value_or(
                document.sections()[static_cast<std::size_t>(system.sectionIndex)].meter);
            if (before && sectionBefore == system.sectionIndex) {
                const score::ScoreEvent& headBefore = events[static_cast<std::size_t>(before->first)];
                const QString meterBefore = headBefore.meter.value_or(
                    document.sections()[static_cast<std::size_t>(system.sectionIndex)].meter);
                const double full = fullBarOf(meter);
                if (meter == meterBefore && full > 0 && measure.duration < full - 0.001 &&
                    before->duration < full - 0.001 &&
                    std::abs(measure.duration + before->duration - full) < 0.001) {
                    faults.push_back("bar " + std::to_string(number) + " of " +
                                     std::to_string(measure.duration) + " after " +
                                     std::to_string(before->duration));
                }
            }
            before = &measure;
            sectionBefore = system.sectionIndex;
        }
    }
    return faults;
}

}  // namespace reelvane::testing
