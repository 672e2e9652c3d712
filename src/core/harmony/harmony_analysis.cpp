// Playback map -> weighted melody notes on the bar grid, with phrase, section and pair marks and
// phrase-shape numbers: the first half of the whole-tune chord analysis.
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/harmony/harmony_engine.h"
#include "core/harmony/harmony_engine_detail.h"

#include <QHash>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace reelvane::harmony::detail {

namespace {

using Json = json::Json;

// Reads the bars and rejects a bar without a usable length: a length of 0 would turn every
// later position and run length measured in bars into NaN or infinity.
std::vector<GridBar> readBars(const Json& grid, const Json& strum) {
    std::vector<GridBar> bars;
    bars.reserve(grid.size());
    for (const Json& entry : grid) {
        GridBar bar;
        bar.start = json::getNumber(entry, "start");
        bar.end = json::getNumber(entry, "end");
        bar.origin = json::getNumber(entry, "origin");
        bar.ownLength = json::optNumber(entry, "length");
        bar.length = bar.ownLength ? *bar.ownLength : json::getNumber(strum, "bar_length");
        if (!std::isfinite(bar.length) || bar.length <= 0.0) {
            throw FormatException("Invalid bar length " + std::to_string(bar.length) + " in bar " +
                                  std::to_string(bars.size()));
        }
        bars.push_back(bar);
    }
    return bars;
}

// Stage 1: one note per event, assigned to bars by a cursor that only moves forward.
std::vector<Note> readNotes(const Json& events, const std::vector<GridBar>& bars, const QString& mapKey,
                            const QString& mapMeter) {
    std::vector<Note> notes;
    notes.reserve(events.size());
    const int lastBar = static_cast<int>(bars.size()) - 1;
    int cursor = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Json& event = events[i];
        Note note;
        note.start = json::getNumber(event, "start_quarter");
        note.duration = json::getNumber(event, "duration_quarter");
        const Json& pitches = json::asArray(json::at(event, "midi_pitches"), "\"midi_pitches\"");
        if (!pitches.empty()) note.pitch = static_cast<int>(json::asInt(pitches.front(), "a MIDI pitch"));
        while (cursor < lastBar && note.start >= bars[cursor].end - barEdgeTolerance) ++cursor;
        note.bar = cursor;
        note.writtenSection = static_cast<int>(json::optInt(event, "written_section").value_or(0));
        note.key = json::optText(event, "key").value_or(mapKey);
        note.meter = json::optText(event, "meter").value_or(mapMeter);
        note.writtenId = json::optText(event, "written_id").value_or(QString::number(i));
        notes.push_back(std::move(note));
    }
    return notes;
}

// Stage 2: a bar ends a section when the next bar has no notes, starts another written section
// or jumps back in the written bar numbers; it closes a phrase at a section end or when its last
// note is long enough for the phrase's length so far.
void markPhrasesAndSections(TuneAnalysis& tune) {
    const int barCount = static_cast<int>(tune.bars.size());
    int phraseStart = 0;
    for (int k = 0; k < barCount; ++k) {
        const std::vector<int>& inBar = tune.barNotes[k];
        if (inBar.empty()) continue;
        const Note& first = tune.notes[inBar.front()];
        const Note& last = tune.notes[inBar.back()];
        const double length = tune.bars[k].length;
        bool sectionEnd = k == barCount - 1 || tune.barNotes[k + 1].empty();
        if (!sectionEnd) {
            const Note& next = tune.notes[tune.barNotes[k + 1].front()];
            sectionEnd = next.writtenSection != last.writtenSection ||
                         writtenBarNumber(next.writtenId) < writtenBarNumber(first.writtenId);
        }
        if (sectionEnd) tune.sectionEnd[k] = true;
        const int span = k - phraseStart + 1;
        const bool closes = sectionEnd ||
                            (span >= 2 && (!last.pitch || last.duration >= 0.45 * length)) ||
                            (span >= 4 && last.duration >= 0.25 * length);
        if (closes) {
            tune.phraseEnd[k] = true;
            phraseStart = k + 1;
        }
    }
}

// Stage 3: every second full bar; for reels on the refined routes the count restarts after
// each section end.
void markSecondOfPair(TuneAnalysis& tune) {
    int count = 0;
    for (std::size_t m = 0; m < tune.bars.size(); ++m) {
        if (tune.pairRestart && m > 0 && tune.sectionEnd[m - 1]) count = 0;
        if (!tune.bars[m].isFull()) continue;
        if (count % 2 == 1) tune.secondOfPair[m] = true;
        ++count;
    }
}

// Stage 4: metre, length and melodic role; a phrase's closing note counts most, a short
// stepwise passing note least.
void weightNotes(TuneAnalysis& tune) {
    std::vector<Note>& notes = tune.notes;
    const std::size_t count = notes.size();
    for (std::size_t i = 0; i < count; ++i) {
        Note& note = notes[i];
        if (!note.pitch) {
            note.weight = 0.0;
            continue;
        }
        note.metric = metric(note.meter, note.start - tune.bars[note.bar].origin);
        const double metricFactor = note.metric == 1.0 ? 1.8 : note.metric >= 0.65 ? 1.5 : 1.0;
        const double lengthFactor = note.duration >= 2.0 ? 1.6 : note.duration >= 1.0 ? 1.3 : 1.0;
        double value = metricFactor * lengthFactor;
        if (tune.phraseEnd[note.bar] && tune.barNotes[note.bar].back() == static_cast<int>(i)) {
            value *= 2.2;
        }
        if (i > 0 && i + 1 < count && note.metric < 0.5 && note.duration <= 0.5) {
            const Note& previous = notes[i - 1];
            const Note& next = notes[i + 1];
            if (previous.pitch && next.pitch && std::abs(*previous.pitch - *note.pitch) <= 2 &&
                std::abs(*next.pitch - *note.pitch) <= 2) {
                value *= 0.35;
            }
        }
        note.weight = value * std::min(note.duration, 2.2);
    }
}

// The shape of a phrase: its key, its first pitch class and its notes as intervals above the
// first pitch with their lengths, so that octave transpositions share a shape.
QString phraseShape(const std::vector<Note>& notes, const std::vector<int>& phrase) {
    int anchor = 0;
    for (const int index : phrase) {
        if (notes[index].pitch) {
            anchor = *notes[index].pitch;
            break;
        }
    }
    QString shape = notes[phrase.front()].key + u':' + QString::number(((anchor % 12) + 12) % 12) + u':';
    for (std::size_t j = 0; j < phrase.size(); ++j) {
        const Note& note = notes[phrase[j]];
        if (j > 0) shape += u',';
        shape += note.pitch ? QString::number(*note.pitch - anchor) : QStringLiteral("r");
        shape += u'/' + QString::number(note.duration, 'f', 4);
    }
    return shape;
}

// Stage 5: phrases recurring with the same shape share a number, in order of first appearance.
void numberPhraseShapes(TuneAnalysis& tune) {
    QHash<QString, int> shapeNumbers;
    int phraseFirstBar = 0;
    for (std::size_t k = 0; k < tune.bars.size(); ++k) {
        if (!tune.phraseEnd[k]) continue;
        std::vector<int> phrase;
        for (std::size_t bar = phraseFirstBar; bar <= k; ++bar) {
            phrase.insert(phrase.end(), tune.barNotes[bar].begin(), tune.barNotes[bar].end());
        }
        phraseFirstBar = static_cast<int>(k) + 1;
        if (phrase.empty()) continue;
        const QString shape = phraseShape(tune.notes, phrase);
        const int shapeNumber = shapeNumbers.value(shape, static_cast<int>(shapeNumbers.size()));
        shapeNumbers.insert(shape, shapeNumber);
        const QString prefix = QStringLiteral("phrase") + QString::number(shapeNumber) + u':';
        for (std::size_t j = 0; j < phrase.size(); ++j) {
            tune.notes[phrase[j]].phraseId = prefix + QString::number(j);
        }
    }
}

}  // namespace

bool GridBar::isFull() const { return std::abs((end - start) - length) < 0.001; }

int writtenBarNumber(const QString& writtenId) {
    const QString head = writtenId.section(u':', 0, 0).trimmed();
    bool ok = false;
    const int number = head.toInt(&ok);
    if (!ok) throw FormatException("Invalid written bar number: " + writtenId.toStdString());
    return number;
}

TuneAnalysis analyzeTune(const Json& source, HarmonyPolicy policy) {
    const Json& events = json::asArray(json::at(source, "events"), "\"events\"");
    const Json& strum = json::at(json::at(json::at(source, "runtime"), "guitars"), "strum");
    const Json& grid = json::asArray(json::at(strum, "bar_grid"), "\"bar_grid\"");
    if (events.empty() || grid.empty()) throw StateError("No melody grid");

    TuneAnalysis tune;
    tune.rhythm = rhythmText(source);
    tune.duration = json::getNumber(source, "duration");
    tune.bars = readBars(grid, strum);
    tune.notes = readNotes(events, tune.bars, json::optText(source, "key").value_or(QString()),
                           json::optText(source, "meter").value_or(QString()));

    const std::size_t barCount = tune.bars.size();
    tune.barNotes.assign(barCount, {});
    for (std::size_t i = 0; i < tune.notes.size(); ++i) {
        tune.barNotes[tune.notes[i].bar].push_back(static_cast<int>(i));
    }
    tune.phraseEnd.assign(barCount, false);
    tune.sectionEnd.assign(barCount, false);
    tune.secondOfPair.assign(barCount, false);
    tune.phraseEnd.back() = true;
    tune.sectionEnd.back() = true;
    tune.pairRestart = AutoHarmonyEngine::isReel(source) &&
                       (policy == HarmonyPolicy::phraseAwareReel || policy == HarmonyPolicy::melodyTimed);

    markPhrasesAndSections(tune);
    markSecondOfPair(tune);
    weightNotes(tune);
    numberPhraseShapes(tune);
    return tune;
}

}  // namespace reelvane::harmony::detail
