// A faulty expanded ABC body to one that plays in time: missing or shifted bar lines, short
// and long bars, wrong meters, unbalanced pickups, broken tails, short cadences and missing
// triplet signs, each changed note flagged with the repair marker "[RVR]".
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::library {

/// The names of the repairs that changed a body, each once, in the order of first addition.
class AbcRepairTags {
public:
    /// Adds `tag` unless it is already there.
    void add(const QString& tag);
    bool contains(const QString& tag) const;
    bool empty() const { return tags_.empty(); }
    const std::vector<QString>& list() const { return tags_; }

    bool operator==(const AbcRepairTags&) const = default;

private:
    std::vector<QString> tags_;
};

/// Where the play jumps back at a repeat sign: (last chunk before ":|", first chunk of the
/// section played again) -> whether that last chunk closes a first ending.
using AbcRepeatJumps = std::map<std::pair<int, int>, bool>;

/// Mends transcription faults of an expanded ABC body for playback. It never touches the
/// stored tune: every operation takes a body and the structure-only compile of that body
/// (events with token offsets and written bars, and the bar grid) and returns a new body.
///
/// Each repair collects its edits against the body it was given and applies them once; it
/// adds its tag to `tags` when it made at least one edit, and returns its input unchanged
/// when it finds nothing to do. No repair fails.
class AbcPlaybackRepair {
public:
    AbcPlaybackRepair() = delete;

    /// Tags, in the order in which the repaired compile can add them.
    struct Tag {
        static constexpr const char* endingSpacing = "ending_spacing";
        static constexpr const char* tieSpacing = "tie_spacing";
        static constexpr const char* meterSignature = "meter_signature";
        static constexpr const char* missingShortTriplet = "missing_short_triplet";
        static constexpr const char* witnessedBrokenTail = "witnessed_broken_tail";
        static constexpr const char* repeatPickup = "repeat_pickup";
        static constexpr const char* missingBarline = "missing_barline";
        static constexpr const char* shiftedBarline = "shifted_barline";
        static constexpr const char* interiorShortBar = "interior_short_bar";
        static constexpr const char* provenLongNote = "proven_long_note";
        static constexpr const char* repeatedShortCadence = "repeated_short_cadence";
        static constexpr const char* pickupTail = "pickup_tail";
    };

    /// Joins an ending number to the bar line before it: ":| [2" and ":| 2" become ":|[2",
    /// "| [1" and "| 1" become "|1". A bar line after ":" or "|", and a number not followed
    /// by white space, a note, an accidental, a rest or a bar line, stay as written.
    static QString normalizeEndingMarks(const QString& body);

    /// Removes blanks before a tie dash between two notes of the same letter and octave
    /// ("A2 -A" -> "[RVR]A2-A"); a dash between different notes stays as written.
    static QString normalizeTieSpacing(const QString& body);

    /// The meter that the written bars prove, or none to keep `barQuarters` in force. With a
    /// `declared` inline meter the bars must fit it; without one, bars of 3 quarters under a
    /// longer meter decide between "3/4" and "6/8" by where blanks group their notes.
    static std::optional<QString> correctedMeter(const QString& body,
                                                 const nlohmann::ordered_json& structure,
                                                 const std::optional<QString>& declared,
                                                 double barQuarters);

    /// Inserts a missing bar line or moves one written a note early, fills a bar a note
    /// short, or shortens the one note in which a too-long bar disagrees with bars of the
    /// same pitches. Tags "missing_barline", "shifted_barline", "interior_short_bar",
    /// "proven_long_note".
    static QString repairBars(const QString& body, const nlohmann::ordered_json& structure,
                              AbcRepairTags& tags, double barQuarters, double unitQuarters);

    /// Makes the closing bar complete the opening pickup to a whole bar. Tag "pickup_tail".
    static QString repairPickupTail(const QString& body, const nlohmann::ordered_json& structure,
                                    AbcRepairTags& tags, double barQuarters, double unitQuarters);

    /// Makes the bar before a repeat sign complete the pickup of the section it jumps back to.
    /// Tag "repeat_pickup".
    static QString repairRepeatPickups(const QString& body, const nlohmann::ordered_json& structure,
                                       const AbcRepeatJumps& jumps, AbcRepairTags& tags,
                                       double barQuarters, double unitQuarters);

    /// Drops the ">" of a closing group "A>B/C/" in a bar a quarter unit too long when a whole
    /// bar of the same pitches ends in "AB/C/" at the same place. Tag "witnessed_broken_tail".
    static QString repairBrokenTail(const QString& body, const nlohmann::ordered_json& structure,
                                    AbcRepairTags& tags, double barQuarters, double unitQuarters);

    /// Lengthens the last note of a cadence bar half a quarter short before a repeat, only
    /// when every playing of that bar can be mended. Tag "repeated_short_cadence".
    static QString repairRepeatedCadences(const QString& body,
                                          const nlohmann::ordered_json& structure,
                                          const AbcRepeatJumps& jumps, AbcRepairTags& tags,
                                          double barQuarters, double unitQuarters);

    /// In a slip jig at a unit of an eighth, marks as a triplet the three halved notes after
    /// a long note when another bar writes the same figure as a triplet. Tag
    /// "missing_short_triplet".
    static QString repairMissingTriplet(const QString& body,
                                        const nlohmann::ordered_json& structure,
                                        AbcRepairTags& tags);
};

namespace detail::playback_repair {

/// Bar and length comparisons allow this many quarters of difference.
inline constexpr double kTolerance = 0.002;

/// The fields of one structure-map event that the repairs read.
struct Event {
    double start = 0;
    double duration = 0;
    bool isRest = false;
    bool isTie = false;
    QString abcText;
    std::vector<int> midiPitches;
    QString key;
    int chunk = 0;  ///< the number before ":" of "written_id"
    std::int64_t section = 0;
    std::int64_t partIndex = 0;
    qsizetype tokenAt = 0;
    qsizetype tokenEnd = 0;
    std::int64_t writtenBar = 0;

    double end() const { return start + duration; }
};

/// One bar as played: its events (never empty) share one written bar.
struct Bar {
    std::int64_t writtenBar = 0;
    std::vector<Event> events;

    double time() const { return events.front().start; }
    /// From the start of its first to the end of its last note.
    double length() const { return events.back().end() - time(); }
    /// The written chunk of its first event.
    int sourceIndex() const { return events.front().chunk; }
};

/// Replace body[start, end) by `replacement`; start == end inserts.
struct Edit {
    qsizetype start = 0;
    qsizetype end = 0;
    QString replacement;

    bool operator==(const Edit&) const = default;
};

std::vector<Event> events(const nlohmann::ordered_json& structure);
std::vector<Bar> writtenBars(const std::vector<Event>& events);
std::vector<Bar> writtenBars(const nlohmann::ordered_json& structure);

/// |value - target| within the tolerance.
bool near(double target, double value);
double duration(const Event& event);

/// The ABC length suffix of `quarters` at the unit ("3", "/5", "3/2", "" for one unit), or
/// none when it needs a divisor above 64.
std::optional<QString> length(double quarters, double unitQuarters);

/// Rewrites one note, rest or chord of equal note lengths to a new length, flagged.
std::optional<Edit> resize(const Event& event, const QString& body, double newLength,
                           double unitQuarters);

/// Fills `gap` quarters after the last of a bar's events: lengthens that note where it may
/// be, else appends a rest.
std::optional<Edit> fillGap(const QString& body, const std::vector<Event>& barEvents, double gap,
                            double unitQuarters);

/// Only simple notes and rests, blanks, position and repair markers.
bool isPlain(QStringView text);

/// The note ending at `offset` is neither tied on nor half of a broken rhythm.
bool safeEnd(const QString& body, qsizetype offset);

/// Applies non-overlapping edits. Edits with the same start keep the order in which they
/// were made: the earlier one's text comes first.
QString apply(const QString& body, const std::vector<Edit>& edits);

}  // namespace detail::playback_repair
}  // namespace reelvane::library
