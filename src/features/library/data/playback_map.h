// The playback map: the compiled form of one tune (schema 3) as an ordered JSON tree, with
// the names of its keys and typed readers for its events, bars, parts and runtime notes.
#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::library {

/// Keys of the map's top level, of its `runtime` block and of a guitar map.
struct MapKey {
    // top level
    static constexpr const char* sourceAbc = "source_abc";
    static constexpr const char* key = "key";
    static constexpr const char* meter = "meter";
    static constexpr const char* tempoEvents = "tempo_events";
    static constexpr const char* schema = "schema";
    static constexpr const char* duration = "duration";
    static constexpr const char* basis = "basis";
    static constexpr const char* events = "events";
    static constexpr const char* runtime = "runtime";
    static constexpr const char* abcRepairs = "abc_repairs";
    static constexpr const char* barGrid = "bar_grid";  // also at top level of structure-only maps
    static constexpr const char* notation = "notation";  // added by notation enrichment
    // runtime block
    static constexpr const char* rhythm = "rhythm";
    static constexpr const char* guitars = "guitars";
    static constexpr const char* harmony = "harmony";
    static constexpr const char* ending = "ending";
    // guitar map
    static constexpr const char* barOrigin = "bar_origin";
    static constexpr const char* barLength = "bar_length";
    static constexpr const char* meterNumerator = "meter_numerator";
    static constexpr const char* meterDenominator = "meter_denominator";
    static constexpr const char* beatStrengths = "beat_strengths";
    static constexpr const char* parts = "parts";
    static constexpr const char* endingPlain = "ending_plain";
    static constexpr const char* harmonyExact = "harmony_exact";
};

/// Keys of an event record (a member of `events`).
struct EventKey {
    static constexpr const char* startQuarter = "start_quarter";
    static constexpr const char* durationQuarter = "duration_quarter";
    static constexpr const char* midiPitches = "midi_pitches";
    static constexpr const char* pitchSteps = "pitch_steps";
    static constexpr const char* pitchOctaves = "pitch_octaves";
    static constexpr const char* pitchAlters = "pitch_alters";
    static constexpr const char* accidentalSymbols = "accidental_symbols";
    static constexpr const char* abcText = "abc_text";
    static constexpr const char* triplet = "triplet";
    /// A tuplet other than a plain triplet: [number through the tune, p, q, r].
    static constexpr const char* tuplet = "tuplet";
    /// On the first event of a tuplet only: its mark as written ("(3", "(5:4").
    static constexpr const char* tupletMark = "tuplet_mark";
    static constexpr const char* abcRepaired = "abc_repaired";
    static constexpr const char* measureNumber = "measure_number";
    static constexpr const char* measureStartQuarter = "measure_start_quarter";
    static constexpr const char* measureDurationQuarter = "measure_duration_quarter";
    static constexpr const char* beatOrigin = "beat_origin";
    static constexpr const char* writtenId = "written_id";
    static constexpr const char* writtenSection = "written_section";
    static constexpr const char* writtenPartLabel = "written_part_label";
    static constexpr const char* key = "key";
    static constexpr const char* meter = "meter";
    static constexpr const char* isTie = "is_tie";
    static constexpr const char* isRest = "is_rest";
    static constexpr const char* partIndex = "part_index";
    static constexpr const char* tie = "tie";
    /// Present only on an event with grace notes written before it: a list of grace-note
    /// records (`GraceKey`) and the group as written ("{ga}"). The notes take no time.
    static constexpr const char* graceNotes = "grace_notes";
    static constexpr const char* graceAbcText = "grace_abc_text";
    /// The same for a group that ends the tune, on the last event, standing after it.
    static constexpr const char* graceNotesAfter = "grace_notes_after";
    static constexpr const char* graceAbcTextAfter = "grace_abc_text_after";
    /// Present only on a chord: its notes after the first, which the event plays, as
    /// grace-note records (`GraceKey`). They are drawn with it, never played.
    static constexpr const char* chordNotes = "chord_notes";
    // structure-only maps
    static constexpr const char* tokenAt = "_token_at";
    static constexpr const char* tokenEnd = "_token_end";
    static constexpr const char* writtenBar = "_written_bar";
    // added by notation enrichment: the beam group of the event within its measure
    static constexpr const char* beamGroup = "bg";
};

/// Keys of a grace-note record (a member of an event's `grace_notes`).
struct GraceKey {
    static constexpr const char* midiPitch = "midi_pitch";
    static constexpr const char* pitchStep = "pitch_step";
    static constexpr const char* pitchOctave = "pitch_octave";
    static constexpr const char* pitchAlter = "pitch_alter";
    static constexpr const char* accidentalSymbol = "accidental_symbol";
    static constexpr const char* durationQuarter = "duration_quarter";
};

/// Keys of a bar record (a member of `bar_grid`).
struct BarKey {
    static constexpr const char* start = "start";
    static constexpr const char* end = "end";
    static constexpr const char* origin = "origin";
    static constexpr const char* number = "number";
    static constexpr const char* length = "length";
    static constexpr const char* meter = "meter";
    static constexpr const char* meterGroups = "meter_groups";
};

/// Keys of a runtime-note record (a member of a part list).
struct NoteKey {
    static constexpr const char* onset = "o";
    static constexpr const char* duration = "d";
    static constexpr const char* pitches = "p";
    static constexpr const char* kind = "k";
    static constexpr const char* triplet = "triplet";
    static constexpr const char* tie = "t";
    static constexpr const char* beatStrength = "b";
    static constexpr const char* accent = "a";
    static constexpr const char* velocity = "v";
    static constexpr const char* originalVelocity = "ov";
    static constexpr const char* up = "up";
    static constexpr const char* down = "down";
    static constexpr const char* fingerThreeBelow = "f0";
    static constexpr const char* fingerTwoBelow = "f1";
    static constexpr const char* chordTones2 = "c2";
    static constexpr const char* chordTones3 = "c3";
    static constexpr const char* grace = "g";
    static constexpr const char* reelDuplet = "reel_duplet";

    static constexpr const char* kindNote = "n";
    static constexpr const char* kindChord = "c";
};

/// The part lists of a guitar map, keyed by General MIDI program number in decimal.
struct PartKey {
    static constexpr const char* whistle = "78";
    static constexpr const char* fiddle = "110";
    static constexpr const char* accordion = "21";
    static constexpr const char* guitar = "24";
    static constexpr const char* piano = "0";
    /// The five parts every compiled map holds, in their written order.
    static constexpr std::array<const char*, 5> compiledOrder = {whistle, fiddle, accordion,
                                                                 guitar, piano};
};

/// Guitar style names under `runtime.guitars`.
struct GuitarStyle {
    static constexpr const char* strum = "strum";
    static constexpr const char* arpeggio = "arpeggio";
};

/// Lenient typed reads of one record: an absent key, a null or a value of another kind gives
/// the fallback, so readers accept every optional key being absent.
struct RecordRead {
    static std::optional<double> optionalNumber(const nlohmann::ordered_json& record,
                                                const char* key);
    static double number(const nlohmann::ordered_json& record, const char* key,
                         double fallback = 0.0);
    static std::optional<std::int64_t> optionalInteger(const nlohmann::ordered_json& record,
                                                       const char* key);
    static std::int64_t integer(const nlohmann::ordered_json& record, const char* key,
                                std::int64_t fallback = 0);
    static std::optional<QString> optionalText(const nlohmann::ordered_json& record,
                                               const char* key);
    static QString text(const nlohmann::ordered_json& record, const char* key,
                        const QString& fallback = {});
    static bool flag(const nlohmann::ordered_json& record, const char* key, bool fallback = false);
    /// The integer members of a list; members of other kinds are skipped.
    static std::vector<int> integers(const nlohmann::ordered_json& record, const char* key);
};

/// Typed view of one event record; the record must outlive the view.
class EventView {
public:
    explicit EventView(const nlohmann::ordered_json& event) : e_(event) {}

    double start() const { return RecordRead::number(e_, EventKey::startQuarter); }
    double duration() const { return RecordRead::number(e_, EventKey::durationQuarter); }
    double end() const { return start() + duration(); }
    std::vector<int> midiPitches() const { return RecordRead::integers(e_, EventKey::midiPitches); }
    std::optional<int> firstPitch() const;
    bool isRest() const { return RecordRead::flag(e_, EventKey::isRest); }
    bool isTie() const { return RecordRead::flag(e_, EventKey::isTie); }
    QString abcText() const { return RecordRead::text(e_, EventKey::abcText); }
    std::optional<std::int64_t> triplet() const;
    std::optional<QString> tie() const { return RecordRead::optionalText(e_, EventKey::tie); }
    std::int64_t measureNumber() const { return RecordRead::integer(e_, EventKey::measureNumber); }
    QString writtenId() const { return RecordRead::text(e_, EventKey::writtenId); }
    std::optional<std::int64_t> writtenSection() const;
    std::optional<QString> writtenPartLabel() const;
    QString key() const { return RecordRead::text(e_, EventKey::key); }
    std::optional<QString> meter() const { return RecordRead::optionalText(e_, EventKey::meter); }
    std::int64_t partIndex() const { return RecordRead::integer(e_, EventKey::partIndex); }
    const nlohmann::ordered_json& json() const { return e_; }

private:
    const nlohmann::ordered_json& e_;
};

/// Typed view of one bar record.
class BarView {
public:
    explicit BarView(const nlohmann::ordered_json& bar) : b_(bar) {}

    double start() const { return RecordRead::number(b_, BarKey::start); }
    double end() const { return RecordRead::number(b_, BarKey::end); }
    double origin() const { return RecordRead::number(b_, BarKey::origin); }
    std::int64_t number() const { return RecordRead::integer(b_, BarKey::number); }
    double length() const { return RecordRead::number(b_, BarKey::length); }
    QString meter() const { return RecordRead::text(b_, BarKey::meter); }
    /// The written beam groups; none when the bar carries none.
    std::optional<std::vector<int>> meterGroups() const;
    const nlohmann::ordered_json& json() const { return b_; }

private:
    const nlohmann::ordered_json& b_;
};

/// Typed view of one runtime-note record.
class NoteView {
public:
    explicit NoteView(const nlohmann::ordered_json& note) : n_(note) {}

    double onset() const { return RecordRead::number(n_, NoteKey::onset); }
    double duration() const { return RecordRead::number(n_, NoteKey::duration); }
    std::vector<int> pitches() const { return RecordRead::integers(n_, NoteKey::pitches); }
    bool isChord() const { return RecordRead::text(n_, NoteKey::kind) == u"c"; }
    double beatStrength() const { return RecordRead::number(n_, NoteKey::beatStrength); }
    /// Marks a magnitude above 1 counts as an accented note.
    std::int64_t accent() const { return RecordRead::integer(n_, NoteKey::accent); }
    std::int64_t velocity() const { return RecordRead::integer(n_, NoteKey::velocity); }
    std::int64_t originalVelocity() const;
    std::optional<std::int64_t> triplet() const;
    std::optional<QString> tie() const { return RecordRead::optionalText(n_, NoteKey::tie); }
    bool isGrace() const { return RecordRead::flag(n_, NoteKey::grace); }
    bool isReelDuplet() const { return RecordRead::flag(n_, NoteKey::reelDuplet); }
    const nlohmann::ordered_json& json() const { return n_; }

private:
    const nlohmann::ordered_json& n_;
};

/// Access to the parts of a playback map that several stages share.
///
/// The guitar styles "strum" and "arpeggio" name one and the same guitar map. A map holds it
/// once, under "strum"; every reader and writer resolves a style through `guitarMap`, so the
/// two can never drift apart. Any other style falls back to "strum".
class PlaybackMap {
public:
    PlaybackMap() = delete;

    static constexpr int schema = 3;

    /// The style under which a style's guitar map is stored ("arpeggio" -> "strum").
    static std::string storedGuitarStyle(QStringView style);

    /// The guitar map a style reads: its own when stored, else "strum"; null when absent.
    static const nlohmann::ordered_json* guitarMap(const nlohmann::ordered_json& map,
                                                   QStringView style = u"strum");
    static nlohmann::ordered_json* guitarMap(nlohmann::ordered_json& map,
                                             QStringView style = u"strum");

    /// Stores the one guitar map the compiler makes for both styles under `runtime.guitars`.
    static void setGuitarMap(nlohmann::ordered_json& runtime, nlohmann::ordered_json guitar);

    /// Brings a map read from elsewhere (where "arpeggio" may be a separate copy) to the
    /// single stored guitar map: "strum" is kept, or "arpeggio" becomes "strum".
    static void unifyGuitarMaps(nlohmann::ordered_json& map);

    /// The event list; an empty list when absent.
    static const nlohmann::ordered_json& events(const nlohmann::ordered_json& map);

    /// The bar grid: the top-level one of a structure-only map, else the guitar map's;
    /// an empty list when absent.
    static const nlohmann::ordered_json& barGrid(const nlohmann::ordered_json& map,
                                                 QStringView style = u"strum");

    /// The runtime-note list of one part (by General MIDI program); empty when absent.
    static const nlohmann::ordered_json& part(const nlohmann::ordered_json& map, int program,
                                              QStringView style = u"strum");

    /// A part's key: the program number in decimal.
    static std::string partKey(int program) { return std::to_string(program); }
};

}  // namespace reelvane::library
