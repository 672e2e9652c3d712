// Processed ABC notation.
#include "features/export/domain/processed_abc_notation.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_part_structure.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace reelvane::exports {

namespace {

using Json = nlohmann::ordered_json;

/// A measure end lies after a part's start by more than this.
constexpr double kPartStartTolerance = 0.00001;
/// A chord starts at an event when it starts at most this after it.
constexpr double kChordTolerance = 0.0001;
/// An offset lies on a beat within this many beats.
constexpr double kBeatTolerance = 0.0001;
// How far, in quarters, a written fraction may lie from the real duration.
constexpr double kDurationTolerance = 0.00001;

constexpr std::array<int, 20> kDenominators = {1,  2,  3,  4,  5,  6,  8,   9,   12,  16,
                                               18, 24, 32, 36, 48, 64, 96, 120, 192, 240};

// A missing member and one of the wrong type both give the fallback, so a damaged field does not
// stop the export.
double number(const Json& record, const char* key, double fallback = 0.0) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) return fallback;
    return found->get<double>();
}

// Keeps an absent value apart from a real 0, which matters for "beat_origin": 0 is a valid origin,
// while absence means the start of the measure.
std::optional<double> optionalNumber(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<QString> optionalText(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

/// A member of a number list read as an integer by truncation; 0 when it is not a number.
int truncatedAt(const Json& list, std::size_t index) {
    if (!list.is_array() || index >= list.size() || !list[index].is_number()) return 0;
    return static_cast<int>(std::trunc(list[index].get<double>()));
}

/// The harmony plan's chord events; none when a level of runtime → harmony → events is absent.
const Json* harmonyEvents(const Json& map) {
    // Each level is checked before the next is entered. The pointer returned leads into `map`, so
    // it holds only while the map lives unchanged.
    const auto runtime = map.find("runtime");
    if (runtime == map.end() || !runtime->is_object()) return nullptr;
    const auto harmony = runtime->find("harmony");
    if (harmony == runtime->end() || !harmony->is_object()) return nullptr;
    const auto events = harmony->find("events");
    if (events == harmony->end() || !events->is_array()) return nullptr;
    return &*events;
}

/// The beat of a meter in quarters: a dotted note in compound meters, else one quarter.
double beatQuarters(const QString& meter) {
    const QStringList pieces = meter.split(u'/');
    bool numeratorOk = false;
    bool denominatorOk = false;
    // A meter without a slash, such as "C", is a single piece that serves as both halves. Neither
    // half parses, so it counts as 4/4.
    int numerator = pieces.first().trimmed().toInt(&numeratorOk);
    int denominator = pieces.last().trimmed().toInt(&denominatorOk);
    if (!numeratorOk) numerator = 4;
    if (!denominatorOk || denominator == 0) denominator = 4;
    // Compound meters have a numerator of 6, 9, 12 and so on: "6/8" gives 12 / 8 = 1.5 quarters.
    // "3/4" stays below 6 and gives 1.
    if (numerator >= 6 && numerator % 3 == 0) return 12.0 / denominator;
    return 1.0;
}

// Reads only the first character of the step name. A missing, empty or non-text step falls back to
// C, so the note still gets a letter.
QChar upperLetter(const Json& steps, std::size_t index) {
    if (!steps.is_array() || index >= steps.size() || !steps[index].is_string()) return u'C';
    const std::string text = steps[index].get<std::string>();
    if (text.empty()) return u'C';
    return QChar(QLatin1Char(text.front())).toUpper();
}

}  // namespace

QString withExportHeader(const QString& processed, const QString& title, const QString& rhythm,
                         const QString& source) {
    // A line break inside a value would end its header line early, and the rest would be read as a
    // separate line of the tune.
    auto oneLine = [](QString value) {
        value.replace(u'\r', u' ');
        value.replace(u'\n', u' ');
        return value;
    };
    const QString header = QStringLiteral("T:") + oneLine(title) + QStringLiteral("\nR:") +
                           oneLine(rhythm) + QStringLiteral("\nS:") + oneLine(source) + u'\n';
    QString text = processed;
    qsizetype at = -1;
    if (text.startsWith(QStringLiteral("K:"))) {
        at = 0;
    } else {
        // Searching with the line break in front skips inline "[K:" changes. The position is then
        // moved one on, past the break, so the header starts on a line of its own. A "K:" at the
        // very start has no break before it and is handled above.
        const qsizetype found = text.indexOf(QStringLiteral("\nK:"));
        if (found >= 0) at = found + 1;
    }
    if (at < 0) {
        // Ends an unfinished last line first, so that "T:" does not run on from the music.
        if (!text.isEmpty() && !text.endsWith(u'\n')) text += u'\n';
        return text + header;
    }
    text.insert(at, header);
    return text;
}

QString durationSuffix(double quarters) {
    for (const int a : kDenominators) {
        // Tries the nearest numerator for each denominator. For 1.5, 1 gives 2/1, which is 0.5
        // off, then 2 gives 3/2 exactly, so the suffix is "3/2". A numerator of 0 is refused, so a
        // zero duration passes through to the fallback.
        const double n = std::round(quarters * a);
        if (n > 0 && std::abs(quarters - n / a) <= kDurationTolerance) {
            const auto whole = static_cast<long long>(n);
            if (a == 1) return whole == 1 ? QString() : QString::number(whole);
            return QString::number(whole) + u'/' + QString::number(a);
        }
    }
    // Reached when no listed denominator is close enough: 1/7 of a quarter gives round(137.14) =
    // 137, written "137/960". Zero and negative durations are raised to 1, so the note keeps a
    // length.
    double n = std::round(quarters * 960.0);
    if (!(n >= 1.0)) n = 1.0;  // also catches a NaN
    n = std::min(n, 960000.0);
    return QString::number(static_cast<long long>(n)) + QStringLiteral("/960");
}

QString chordLabel(const Json& harmonyEvent, const QString& key) {
    static constexpr std::array<const char*, 12> kFlatNames = {
        "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    static constexpr std::array<const char*, 12> kSharpNames = {
        "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const audio::KeyAccidentals accidentals = audio::HarmonyKey::accidentalsForAbc(key);
    // One lowered letter in the signature is enough to choose the flat names. A key without
    // accidentals uses the sharp ones.
    const bool flats = std::any_of(accidentals.entries().begin(), accidentals.entries().end(),
                                   [](const audio::KeyAccidentals::Entry& entry) {
                                       return entry.accidental < 0;
                                   });
    const auto rootValue = harmonyEvent.find("rootPitchClass");
    long long root = 0;
    if (rootValue != harmonyEvent.end() && rootValue->is_number())
        root = static_cast<long long>(std::trunc(rootValue->get<double>()));
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: -1 becomes 11, which is B, and 14 becomes 2, which is D.
    const auto pitchClass = static_cast<std::size_t>(((root % 12) + 12) % 12);
    QString label = QString::fromLatin1(flats ? kFlatNames[pitchClass] : kSharpNames[pitchClass]);

    static const std::map<std::string, QString> kSuffixes = {
        {"minor", QStringLiteral("m")},       {"power", QStringLiteral("5")},
        {"diminished", QStringLiteral("\u00B0")}, {"sus2", QStringLiteral("sus2")},
        {"sus4", QStringLiteral("sus4")},     {"dominant7", QStringLiteral("7")},
        {"minor7", QStringLiteral("m7")},     {"major6", QStringLiteral("6")},
        {"minor6", QStringLiteral("m6")},     {"add2", QStringLiteral("add2")},
        {"minorAdd2", QStringLiteral("m(add2)")}};
    const auto quality = harmonyEvent.find("quality");
    if (quality != harmonyEvent.end() && quality->is_string()) {
        const auto suffix = kSuffixes.find(quality->get<std::string>());
        // A quality that is absent or not in the table adds nothing, leaving the bare root name.
        if (suffix != kSuffixes.end()) label += suffix->second;
    }
    return label;
}

QString processedAbcNotation(const Json& map, const QString& key, const QString& meter) {
    const auto eventsFound = map.find("events");
    if (eventsFound == map.end() || !eventsFound->is_array() || eventsFound->empty())
        throw FormatException("The score contains no notes.");
    const Json& events = *eventsFound;
    const Json& first = events.front();
    const Json empty = Json::object();
    // An event that is not an object reads as an empty one, so it becomes a rest of the shortest
    // length. The lambda may return a reference to `empty`, which therefore has to live as long as
    // the loop below.
    auto record = [&empty](const Json& event) -> const Json& {
        return event.is_object() ? event : empty;
    };

    // The first event's own meter and key go into the header. The loop compares against these same
    // variables, so that event does not write them again inline.
    QString currentMeter = optionalText(record(first), "meter").value_or(meter);
    QString currentKey = optionalText(record(first), "key").value_or(key);
    QString text;
    text.reserve(static_cast<qsizetype>(events.size()) * 8 + 64);
    text += QStringLiteral("X:1\nM:") + currentMeter + QStringLiteral("\nL:1/4\nK:") +
            currentKey + u'\n';

    // Part labels by the start of the measure where each part begins.
    std::map<double, QString> partLabels;
    for (const library::AbcPartSpan& span : library::AbcPartStructure::fromEvents(events, meter)) {
        for (const Json& event : events) {
            if (!event.is_object()) continue;
            const double measureStart = number(event, "measure_start_quarter");
            const double measureEnd = measureStart + number(event, "measure_duration_quarter");
            // A part belongs to the first measure that ends after the part starts. For a part at
            // 8, the measure from 4 to 8 is passed over and the one from 8 to 12 gets the label.
            // If two parts fall in one measure, the later label replaces the earlier.
            if (measureEnd > span.start() + kPartStartTolerance) {
                partLabels[measureStart] = span.label();
                break;
            }
        }
    }

    audio::KeyAccidentals keyAccidentals = audio::HarmonyKey::accidentalsForAbc(currentKey);
    // Accidentals written so far in this bar, by letter and octave, so a sharp on one F does not
    // count for the F an octave higher.
    std::map<std::pair<char16_t, int>, int> barAccidentals;
    std::optional<double> currentMeasure;
    const Json* chords = harmonyEvents(map);
    // Moves only forward through the chords, which relies on events and chords both being in order
    // of start.
    std::size_t chordIndex = 0;
    std::optional<QString> lastChordLabel;
    double beat = beatQuarters(currentMeter);

    for (std::size_t i = 0; i < events.size(); ++i) {
        const Json& event = record(events[i]);
        const double start = number(event, "start_quarter");
        const double measureStart = number(event, "measure_start_quarter");

        // Bars are told apart by exact comparison of the measure start, so the events of one bar
        // must carry the identical value. The first event opens its bar without a bar line.
        if (!currentMeasure || measureStart != *currentMeasure) {
            if (currentMeasure) text += QStringLiteral("| ");
            barAccidentals.clear();
            const auto label = partLabels.find(measureStart);
            if (label != partLabels.end()) text += QStringLiteral("[P:") + label->second + u']';
            currentMeasure = measureStart;
        }

        const QString eventKey = optionalText(event, "key").value_or(currentKey);
        // The key is handled before the chords and notes, so that both are spelled in the new key
        // from this event on. Accidentals noted under the old key are dropped.
        if (eventKey != currentKey) {
            keyAccidentals = audio::HarmonyKey::accidentalsForAbc(eventKey);
            barAccidentals.clear();
            text += QStringLiteral("[K:") + eventKey + u']';
            currentKey = eventKey;
        }

        const QString eventMeter = optionalText(event, "meter").value_or(currentMeter);
        if (eventMeter != currentMeter) {
            text += QStringLiteral("[M:") + eventMeter + u']';
            currentMeter = eventMeter;
            beat = beatQuarters(currentMeter);
        }

        if (chords != nullptr) {
            const Json* passed = nullptr;
            // Takes up all chords that have started by now and keeps the last. With chords at 0, 1
            // and 2 and events at 0 and 2, the chord at 1 is skipped and the event at 2 shows the
            // chord at 2.
            while (chordIndex < chords->size()) {
                const Json& chord = (*chords)[chordIndex];
                const double chordStart =
                    chord.is_object() ? number(chord, "startQuarter") : 0.0;
                if (chordStart > start + kChordTolerance) break;
                passed = &chord;
                ++chordIndex;
            }
            if (passed != nullptr && passed->is_object()) {
                QString label = chordLabel(*passed, currentKey);
                // Before the first chord `lastChordLabel` is empty and differs from any label, so
                // the first one is written. After that only a change is, also across bar lines.
                if (label != lastChordLabel) text += u'"' + label + u'"';
                lastChordLabel = std::move(label);
            }
        }

        const double origin = optionalNumber(event, "beat_origin").value_or(measureStart);
        // In 6/8 a beat is 1.5 quarters, so from origin 0 a note at 1.5 lies on beat 1 and gets a
        // blank before it, while one at 0.5 gives 0.33 and stays joined to its group.
        const double beats = (start - origin) / beat;
        if (i > 0 && std::abs(beats - std::round(beats)) <= kBeatTolerance) text += u' ';

        // `value` throws on anything but an object, which is why `event` comes through `record`.
        // The steps decide how many pitches there are; shorter octave or alter lists read as 0.
        const Json steps = event.value("pitch_steps", Json::array());
        const Json octaves = event.value("pitch_octaves", Json::array());
        const Json alters = event.value("pitch_alters", Json::array());
        const std::size_t pitches = steps.is_array() ? steps.size() : 0;
        QString notes;
        for (std::size_t k = 0; k < pitches; ++k) {
            const QChar letter = upperLetter(steps, k);
            const int octave = truncatedAt(octaves, k);
            const int alter = truncatedAt(alters, k);
            const std::pair<char16_t, int> slot{letter.unicode(), octave};
            const auto inBar = barAccidentals.find(slot);
            // An accidental earlier in the bar outranks the key signature. Where the key sharpens
            // F, a sharp F is written plain, a natural one gets "=", and a sharp F after that in
            // the same bar needs "^" again.
            const int expected = inBar != barAccidentals.end()
                                     ? inBar->second
                                     : keyAccidentals.forLetter(letter.toLatin1());
            if (alter != expected) {
                if (alter > 0) {
                    notes += QString(alter, u'^');
                } else if (alter < 0) {
                    notes += QString(-alter, u'_');
                } else {
                    notes += u'=';
                }
            }
            barAccidentals[slot] = alter;
            // Octave 4 is written as capitals and octave 5 in lower case. Each octave below 4 adds
            // a comma and each above 5 an apostrophe: C in octave 3 is "C," and in octave 6 "c'".
            if (octave < 5) {
                notes += letter;
                if (octave < 4) notes += QString(4 - octave, u',');
            } else {
                notes += letter.toLower();
                if (octave > 5) notes += QString(octave - 5, u'\'');
            }
        }
        if (pitches == 0) {
            text += u'z';
        } else if (pitches == 1) {
            text += notes;
        } else {
            text += u'[' + notes + u']';
        }
        // Comes after the closing bracket, so one length covers the whole chord. The tie sign has
        // to follow it.
        text += durationSuffix(number(event, "duration_quarter"));
        if (pitches > 0) {
            const std::optional<QString> tie = optionalText(event, "tie");
            if (tie == QStringLiteral("start") || tie == QStringLiteral("continue")) text += u'-';
        }
    }
    text += QStringLiteral("|]\n");
    return text;
}

}  // namespace reelvane::exports
