/*
 * Derives labelled chord spans from the JSON of a playback map. A harmony plan supplies roots and
 * qualities directly; without one, the piano part is walked in order, pairing chords with the
 * latest single note as bass and matching their pitch classes against known triads. Both routes
 * end in the same spelling step, which picks sharp or flat names from the key in force at the
 * chord's start.
 */
#include "features/score/domain/score_chord_symbols.h"

#include "core/audio/harmony_key.h"
#include "core/foundation/json.h"
#include "features/library/data/playback_map.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace reelvane::score {

namespace {

using Json = nlohmann::ordered_json;
using library::NoteKey;

// Negative values wrap as well: -1 gives 11, so the result can index the name tables.
int pitchClassOf(int pitch) { return ((pitch % 12) + 12) % 12; }

const std::array<const char16_t*, 12> kFlatNames = {u"C",       u"D\u266D", u"D",       u"E\u266D",
                                                    u"E",       u"F",       u"G\u266D", u"G",
                                                    u"A\u266D", u"A",       u"B\u266D", u"B"};
const std::array<const char16_t*, 12> kSharpNames = {u"C",       u"C\u266F", u"D",       u"D\u266F",
                                                     u"E",       u"F",       u"F\u266F", u"G",
                                                     u"G\u266F", u"A",       u"A\u266F", u"B"};

bool isMinorKey(QStringView key) {
    const QString lower = key.toString().toLower();
    // The named modes answer false before the minor tests, so "Gdor" is compared with the flat-key
    // list as plain "G"; its flats have to come from the signature.
    for (const char16_t* mode : {u"dor", u"mix", u"phr", u"lyd", u"loc"}) {
        if (lower.contains(QStringView(mode))) return false;
    }
    if (lower.contains(u"min")) return true;
    qsizetype end = lower.size();
    while (end > 0 && lower[end - 1].isSpace()) --end;
    return end > 0 && lower[end - 1] == u'm';
}

// The numeric members of a "p" list as integers (fractions cut toward zero).
std::vector<int> numericPitches(const Json& item) {
    std::vector<int> pitches;
    const auto found = item.find(NoteKey::pitches);
    if (found == item.end() || !found->is_array()) return pitches;
    for (const Json& value : *found) {
        if (value.is_number()) pitches.push_back(static_cast<int>(value.get<double>()));
    }
    return pitches;
}

std::optional<double> numberAt(const Json& item, const char* key) {
    const auto found = item.find(key);
    if (found == item.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// The pointer refers into the given value and lives no longer than it. Null covers a non-object,
// an absent key and a member of another type, so one check per step is enough when lookups are
// chained.
const Json* memberObject(const Json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found != value.end() && found->is_object() ? &*found : nullptr;
}

/// The key in force through a map: the key its events carry from their start on, the tune's
/// own key before the first event that names one (and throughout a map whose events name none).
class KeyInForce {
public:
    KeyInForce(const Json& map, QStringView tuneKey) : tuneKey_(tuneKey.toString()) {
        const auto events = map.is_object() ? map.find(library::MapKey::events) : map.end();
        if (events == map.end() || !events->is_array()) return;
        for (const Json& event : *events) {
            if (!event.is_object()) continue;
            const auto text = event.find(library::EventKey::key);
            const std::optional<double> start = numberAt(event, library::EventKey::startQuarter);
            if (text == event.end() || !text->is_string() || !start) continue;
            const QString key = QString::fromStdString(text->get<std::string>());
            // Only real changes are stored: a key equal to the one already in force adds nothing.
            // They keep the order of the map's events, which must ascend by start because the
            // lookup stops at the first later one.
            if (key != (changes_.empty() ? tuneKey_ : changes_.back().second))
                changes_.emplace_back(*start, key);
        }
    }

    /// The key at `quarter`: a chord that starts with the first note in a new key (or a
    /// little before it, as a plan's chords may) is spelt in that key.
    QStringView at(double quarter) const {
        // A change at 16 already counts at 15.995, as 16 is not above 16.005. The view returned
        // points into this object's strings and must not outlive it.
        QStringView key = tuneKey_;
        for (const auto& [start, changed] : changes_) {
            if (start > quarter + 0.01) break;
            key = changed;
        }
        return key;
    }

private:
    QString tuneKey_;
    std::vector<std::pair<double, QString>> changes_;
};

}  // namespace

void PitchClassSet::add(int pitch) {
    const int pc = pitchClassOf(pitch);
    if (!contains(pc)) classes_.push_back(pc);
}

// Compares without reducing, so the argument must already be 0 to 11: 12 would not match a stored
// 0.
bool PitchClassSet::contains(int pitchClass) const {
    return std::find(classes_.begin(), classes_.end(), pitchClass) != classes_.end();
}

QString ScoreChordSymbols::qualitySuffix(QStringView quality) {
    struct Suffix {
        const char16_t* quality;
        const char16_t* suffix;
    };
    static constexpr std::array<Suffix, 11> kSuffixes = {{{u"minor", u"m"},
                                                          {u"power", u"5"},
                                                          {u"diminished", u"\u00B0"},
                                                          {u"sus2", u"sus2"},
                                                          {u"sus4", u"sus4"},
                                                          {u"dominant7", u"7"},
                                                          {u"minor7", u"m7"},
                                                          {u"major6", u"6"},
                                                          {u"minor6", u"m6"},
                                                          {u"add2", u"add2"},
                                                          {u"minorAdd2", u"m(add2)"}}};
    for (const Suffix& s : kSuffixes) {
        if (quality == QStringView(s.quality)) return QString::fromUtf16(s.suffix);
    }
    return {};
}

QString ScoreChordSymbols::pitchClassName(int pitchClass, QStringView key) {
    QString tonic = QStringLiteral("G");
    qsizetype i = 0;
    while (i < key.size() && key[i].isSpace()) ++i;
    if (i < key.size()) {
        const char16_t letter = key[i].toUpper().unicode();
        if (letter >= u'A' && letter <= u'G' && key[i].unicode() < 128) {
            tonic = QString(QChar(letter));
            if (i + 1 < key.size() &&
                (key[i + 1] == u'#' || key[i + 1] == u'b' || key[i + 1] == u'-')) {
                tonic += key[i + 1];
            }
        }
    }
    const QString withMode = isMinorKey(key) ? tonic + u'm' : tonic;
    static const std::array<QString, 5> kFlatKeys = {"F", "Dm", "Gm", "Cm", "Fm"};
    const audio::KeyAccidentals signature = audio::HarmonyKey::accidentalsForAbc(key);
    // The tonic's letter was upper-cased above, so searching for "b" finds an accidental and not
    // the note B. The list compares tonic and minor mark together: "Dm" is in it, "D" is not. The
    // signature catches keys that neither test recognises.
    const bool flats = tonic.contains(u'b') || tonic.endsWith(u'-') ||
                       std::find(kFlatKeys.begin(), kFlatKeys.end(), withMode) != kFlatKeys.end() ||
                       std::any_of(signature.entries().begin(), signature.entries().end(),
                                   [](const audio::KeyAccidentals::Entry& entry) {
                                       return entry.accidental < 0;
                                   });
    return QString::fromUtf16((flats ? kFlatNames : kSharpNames)[pitchClassOf(pitchClass)]);
}

std::optional<RecognizedChord> ScoreChordSymbols::recognizeChord(const PitchClassSet& classes) {
    if (classes.size() < 3) return std::nullopt;
    const auto has = [&classes](int root, int interval) {
        return classes.contains((root + interval) % 12);
    };
    // The first root that fits wins, so the order of the set decides between readings of the same
    // notes: 9, 0, 4, 7 give A with "m7", but 0, 4, 7, 9 give a plain C and the 9 is ignored.
    // Diminished is tested first and needs only 3 and 6 above the root, whatever else is present.
    for (const int r : classes.inOrder()) {
        if (has(r, 3) && has(r, 6)) return RecognizedChord{r, QStringLiteral(u"\u00B0")};
        if (has(r, 4) && has(r, 7)) {
            if (has(r, 10)) return RecognizedChord{r, QStringLiteral("7")};
            if (has(r, 11)) return RecognizedChord{r, QStringLiteral("maj7")};
            return RecognizedChord{r, QString()};
        }
        if (has(r, 3) && has(r, 7)) {
            return RecognizedChord{r, has(r, 10) ? QStringLiteral("m7") : QStringLiteral("m")};
        }
    }
    return std::nullopt;
}

QString ScoreChordSymbols::chordLabel(const std::vector<int>& pitches, std::optional<int> bass,
                                      QStringView key) {
    PitchClassSet classes;
    for (const int pitch : pitches) classes.add(pitch);
    std::optional<RecognizedChord> chord = recognizeChord(classes);
    // The bass joins only when the chord's own notes name nothing, and it goes last so that their
    // roots are tried before it. For E and G over C, two classes are too few, then 4, 7, 0 is
    // recognised as C major. If that fails too, the label is the bare name of the bass or, without
    // one, of the first pitch.
    if (!chord && bass) {
        classes.add(*bass);
        chord = recognizeChord(classes);
    }
    int root = 0;
    if (chord) {
        root = chord->root;
    } else if (bass) {
        root = *bass;
    } else if (!pitches.empty()) {
        root = pitches.front();
    }
    return pitchClassName(root, key) + (chord ? chord->suffix : QString());
}

std::vector<ChordSpan> ScoreChordSymbols::sourceChords(const Json& map, QStringView key,
                                                       double duration) {
    std::vector<ChordSpan> spans;
    const Json* runtime = memberObject(map, library::MapKey::runtime);
    if (!runtime) return spans;
    const KeyInForce keys(map, key);

    if (const Json* harmony = memberObject(*runtime, library::MapKey::harmony)) {
        const auto events = harmony->find("events");
        if (events != harmony->end() && events->is_array()) {
            // Plan spans keep their own ends and are neither joined nor clamped, unlike those
            // built from the piano part below.
            for (const Json& event : *events) {
                const double start = json::getNumber(event, "startQuarter");
                const double end = json::getNumber(event, "endQuarter");
                const auto root =
                    static_cast<int>(std::lround(json::getNumber(event, "rootPitchClass")));
                const QString quality = json::optText(event, "quality").value_or(QString());
                spans.push_back(
                    {start, end, pitchClassName(root, keys.at(start)) + qualitySuffix(quality)});
            }
            return spans;
        }
    }

    const Json* guitars = memberObject(*runtime, library::MapKey::guitars);
    const Json* strum = guitars ? memberObject(*guitars, library::GuitarStyle::strum) : nullptr;
    const Json* parts = strum ? memberObject(*strum, library::MapKey::parts) : nullptr;
    if (!parts) return spans;
    const auto piano = parts->find(library::PartKey::piano);
    if (piano == parts->end() || !piano->is_array()) return spans;

    struct Kept {
        QString label;
        double start;
    };
    std::vector<Kept> kept;
    // Points into the map at the latest single note, which serves as the bass of the chords after
    // it until another note replaces it.
    const Json* bassNote = nullptr;
    for (const Json& item : *piano) {
        if (!item.is_object()) continue;
        const std::vector<int> pitches = numericPitches(item);
        // Items without pitches are dropped before they can become the bass, so taking the first
        // of the bass's pitches below finds an element.
        if (pitches.empty()) continue;
        const auto kind = item.find(NoteKey::kind);
        if (kind == item.end() || !kind->is_string()) continue;
        if (*kind == NoteKey::kindNote) {
            bassNote = &item;
            continue;
        }
        if (*kind != NoteKey::kindChord) continue;
        const std::optional<int> bass =
            bassNote ? std::optional<int>(numericPitches(*bassNote).front()) : std::nullopt;
        double start = numberAt(item, NoteKey::onset).value_or(0.0);
        if (bassNote) {
            const std::optional<double> bassOnset = numberAt(*bassNote, NoteKey::onset);
            // A bass note up to about two quarters ahead of the chord sets the start of the span:
            // bass at 4 and chord at 5 start it at 4. A chord at 7 keeps its own onset but is
            // still named over that bass.
            if (bassOnset && start - *bassOnset <= 2.01) start = *bassOnset;
        }
        QString label = chordLabel(pitches, bass, keys.at(start));
        // Skipping a repeated label lets the earlier span run on through it, since ends are only
        // set below, from the next label kept.
        if (!kept.empty() && kept.back().label == label) continue;
        // The inner max keeps the lower bound from exceeding the upper one, which clamp requires,
        // when the duration is negative.
        kept.push_back({std::move(label), std::clamp(start, 0.0, std::max(duration, 0.0))});
    }
    spans.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const double end = i + 1 < kept.size() ? kept[i + 1].start : duration;
        spans.push_back({kept[i].start, end, kept[i].label});
    }
    return spans;
}

}  // namespace reelvane::score
