/*
 * Turns events in play order into spans of tune parts. Each event gets an identity key, neighbours
 * with equal keys merge into runs, short unlabelled runs take over a neighbour's key, and the
 * distinct keys are then numbered by first appearance. Both public overloads build runs and meet
 * in spansOf; the JSON one must compute its keys in a separate pass first, since whether sections
 * or measure jumps are used depends on the whole list. The key prefixes keep labels, sections and
 * measure groups from colliding, and the absorbing step relies on the "label:" one.
 */
#include "features/library/data/abc/abc_part_structure.h"

#include "core/foundation/text.h"
#include "features/library/data/playback_map.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <map>
#include <set>

namespace reelvane::library {
namespace {

using nlohmann::ordered_json;

// In quarters. Run lengths come from floating-point sums, so a 4/4 run of 3.999 still counts as a
// full bar, because the limit is 3.998.
constexpr double kBarTolerance = 0.002;

// A stretch of consecutive events with the same identity key.
struct Run {
    double start;
    double end;
    std::string key;
    // Meter of the run's first event; it sets the bar length the whole run is measured against.
    QString meter;
};

// The pointers refer into the given array, which must outlive them unchanged.
std::vector<const ordered_json*> eventMaps(const ordered_json& events) {
    std::vector<const ordered_json*> maps;
    if (!events.is_array()) return maps;
    for (const auto& event : events) {
        if (event.is_object()) maps.push_back(&event);
    }
    return maps;
}

const ordered_json* numberMember(const ordered_json& event, const char* key) {
    const auto it = event.find(key);
    return it != event.end() && it->is_number() ? &*it : nullptr;
}

// The written part label when it is a single letter A-Z or a-z, upper-cased.
std::optional<char> singleLetterLabel(const ordered_json& event) {
    const auto it = event.find(EventKey::writtenPartLabel);
    if (it == event.end() || !it->is_string()) return std::nullopt;
    const std::string& label = it->get_ref<const std::string&>();
    // The size is in UTF-8 bytes, so a single accented letter is refused too.
    if (label.size() != 1) return std::nullopt;
    const char c = label[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    return std::nullopt;
}

// One event with a numeric section is enough to switch all unlabelled events to section keys.
bool anyWrittenSection(const std::vector<const ordered_json*>& events) {
    return std::any_of(events.begin(), events.end(), [](const ordered_json* event) {
        return numberMember(*event, EventKey::writtenSection) != nullptr;
    });
}

// Measure numbers where the play jumped back: the bar it jumped to (unless it is the first
// bar of the tune) and the bar after the one it left (when the tune has one).
std::set<std::int64_t> legacyBoundaries(const std::vector<const ordered_json*>& events) {
    std::vector<std::int64_t> measures;
    measures.reserve(events.size());
    for (const ordered_json* event : events) {
        measures.push_back(RecordRead::integer(*event, EventKey::measureNumber));
    }
    const std::set<std::int64_t> present(measures.begin(), measures.end());
    const std::int64_t lowest = present.empty() ? 0 : *present.begin();
    std::set<std::int64_t> boundaries;
    for (std::size_t i = 1; i < measures.size(); ++i) {
        const std::int64_t m = measures[i];
        const std::int64_t p = measures[i - 1];
        // For measures 1-4, 1-4, 5-8, 5-8 the jump from 4 to 1 adds 5 (1 is the lowest), and the
        // jump from 8 to 5 adds 5 again, as there is no 9. The result {5} splits the tune into 1-4
        // and 5-8.
        if (m >= p) continue;
        if (m > lowest) boundaries.insert(m);
        if (present.count(p + 1)) boundaries.insert(p + 1);
    }
    return boundaries;
}

// Integer 3 and floating 3.0 both give "3", so the JSON number type can't split a part. An event
// without a section shares the key of section 0. The 1e15 limit keeps the cast to a 64-bit integer
// in range.
std::string sectionText(const ordered_json* section) {
    if (!section) return "0";
    if (section->is_number_unsigned()) return std::to_string(section->get<std::uint64_t>());
    if (section->is_number_integer()) return std::to_string(section->get<std::int64_t>());
    const double value = section->get<double>();
    return value == std::trunc(value) && std::abs(value) < 1e15
               ? std::to_string(static_cast<std::int64_t>(value))
               : section->dump();
}

std::vector<std::string> identityKeys(const std::vector<const ordered_json*>& events) {
    const bool bySection = anyWrittenSection(events);
    std::set<std::int64_t> boundaries;
    if (!bySection) boundaries = legacyBoundaries(events);
    std::vector<std::string> keys;
    keys.reserve(events.size());
    for (const ordered_json* event : events) {
        if (const auto letter = singleLetterLabel(*event)) {
            keys.push_back(std::string("label:") + *letter);
        } else if (bySection) {
            keys.push_back("section:" + sectionText(numberMember(*event, EventKey::writtenSection)));
        } else {
            const std::int64_t measure = RecordRead::integer(*event, EventKey::measureNumber);
            // Counts the boundaries at or below the measure: with {5}, measure 4 gives 0 and
            // measure 5 gives 1.
            const auto below = std::distance(boundaries.begin(), boundaries.upper_bound(measure));
            keys.push_back("legacy:" + std::to_string(below));
        }
    }
    return keys;
}

QString meterText(const ordered_json& event, const QString& fallback) {
    const auto it = event.find(EventKey::meter);
    if (it == event.end() || it->is_null()) return fallback;
    return it->is_string() ? QString::fromStdString(it->get_ref<const std::string&>())
                           : QString::fromStdString(it->dump());
}

// The key is moved from, and meterOf called, only when a new run begins.
void appendToRuns(std::vector<Run>& runs, double start, double end, std::string&& key,
                  const auto& meterOf) {
    if (!runs.empty() && runs.back().key == key) {
        // The maximum keeps a short note that sounds under a longer one from pulling the end back.
        runs.back().end = std::max(runs.back().end, end);
    } else {
        runs.push_back({start, end, std::move(key), meterOf()});
    }
}

// Needs one key per event in the same order; the keys are handed over and must not be read
// afterwards.
std::vector<Run> runsOf(const std::vector<const ordered_json*>& events,
                        std::vector<std::string>& keys, const QString& meter) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const EventView view(*events[i]);
        const double start = view.start();
        appendToRuns(runs, start, start + view.duration(), std::move(keys[i]),
                     [&] { return meterText(*events[i], meter); });
    }
    return runs;
}

// Length in quarters: 6/8 gives 4 * 6 / 8 = 3. Text that doesn't begin with a fraction, such as
// "C", counts as 4.
double barLengthOf(const QString& meter) {
    static const QRegularExpression pattern = text::ecmaRegExp(u"^(\\d+)\\s*/\\s*(\\d+)");
    const auto match = pattern.match(meter);
    if (!match.hasMatch()) return 4.0;
    return 4.0 * match.capturedView(1).toDouble() / match.capturedView(2).toDouble();
}

// A run shorter than a bar (a pickup, a lead-in, a lone closing note) joins the run after it,
// or the one before when it is last.
void absorbShortRuns(std::vector<Run>& runs) {
    // Going backwards lets a chain of short runs settle in one pass: the run after i already has
    // its final key, so two short runs before a long one both take the long one's key. Only keys
    // change here; the times stay, and spansOf does the merging.
    for (std::size_t i = runs.size(); i-- > 0;) {
        Run& run = runs[i];
        // A written label stands however short its run is.
        if (run.key.rfind("label:", 0) == 0) continue;
        if (run.end - run.start >= barLengthOf(run.meter) - kBarTolerance) continue;
        // A run with no neighbour keeps its own key.
        if (i + 1 < runs.size()) {
            run.key = runs[i + 1].key;
        } else if (i > 0) {
            run.key = runs[i - 1].key;
        }
    }
}

// The spans of the runs, once short runs have joined their neighbours.
std::vector<AbcPartSpan> spansOf(std::vector<Run> runs) {
    absorbShortRuns(runs);

    std::map<std::string, int> indexes;
    std::vector<int> runIndexes;
    runIndexes.reserve(runs.size());
    for (const Run& run : runs) {
        // The size is taken before the insertion, so a new key gets the next free number and a
        // known key keeps its old one: keys x, y, x give 0, 1, 0.
        const auto [it, added] = indexes.try_emplace(run.key, static_cast<int>(indexes.size()));
        runIndexes.push_back(it->second);
    }
    // Counted after absorption, so a pickup doesn't push a four-part tune over to numbers. Labels
    // follow the index, not the written letter: a tune whose first written label is B starts with
    // "A".
    const bool numbered = indexes.size() > 4;
    auto labelFor = [numbered](int index) {
        return numbered ? QString::number(index + 1) : QString(QChar(u'A' + index));
    };

    std::vector<AbcPartSpan> spans;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int index = runIndexes[i];
        // Absorption can leave neighbouring runs with equal keys; they become one span here, from
        // the first one's start to the last one's end.
        if (!spans.empty() && spans.back().index() == index) {
            spans.back() = AbcPartSpan(spans.back().start(), runs[i].end, index, labelFor(index));
        } else {
            spans.emplace_back(runs[i].start, runs[i].end, index, labelFor(index));
        }
    }
    return spans;
}

// The written part label when it is a single letter A-Z or a-z, upper-cased.
std::optional<char> singleLetter(const std::optional<QString>& label) {
    if (!label || label->size() != 1) return std::nullopt;
    const char16_t c = label->front().unicode();
    if (c >= u'a' && c <= u'z') return static_cast<char>(c - u'a' + 'A');
    if (c >= u'A' && c <= u'Z') return static_cast<char>(c);
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json AbcPartSpan::toJson() const {
    // Each inner pair begins with a string, so the list becomes an object, with its members in
    // this order.
    return {{"start", start_}, {"end", end_}, {"index", index_}, {"label", label_.toStdString()}};
}

std::vector<AbcPartSpan> AbcPartStructure::fromEvents(const nlohmann::ordered_json& events,
                                                      const QString& meter) {
    const std::vector<const ordered_json*> maps = eventMaps(events);
    if (maps.empty()) return {};
    std::vector<std::string> keys = identityKeys(maps);
    return spansOf(runsOf(maps, keys, meter));
}

std::vector<AbcPartSpan> AbcPartStructure::fromEvents(const std::vector<AbcScoreEvent>& events) {
    // Every compiled event carries its written section, so the keys are labels or sections.
    std::vector<Run> runs;
    for (const AbcScoreEvent& e : events) {
        std::string key;
        if (const auto letter = singleLetter(e.partLabel)) {
            key = std::string("label:") + *letter;
        } else {
            key = "section:" + std::to_string(e.section);
        }
        // The key is ready within the same pass, as it needs nothing from the other events.
        appendToRuns(runs, e.start, e.start + e.duration, std::move(key), [&] { return e.meter; });
    }
    return spansOf(std::move(runs));
}

}  // namespace reelvane::library
