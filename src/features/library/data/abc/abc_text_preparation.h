// The text preparation every ABC compilation shares: header fields, the body, the played
// melody, meter, unit length and key.
#pragma once

#include "core/audio/key_accidentals.h"
#include "core/audio/meter.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <map>
#include <vector>

namespace reelvane::library {

/// Header letter (upper-cased) -> trimmed value, from the lines before the body.
using AbcHeaderMap = std::map<QChar, QString>;

/// Pure, thread-safe operations on ABC text that the import, the input check, the compiler and
/// the playback repair all build on.
class AbcTextPreparation {
public:
    AbcTextPreparation() = delete;

    /// The message of every unreadable or refused meter.
    static constexpr const char* meterError = "拍号格式应类似 4/4 或 6/8。";

    /// Header fields before the body, each value without its comment; the first occurrence
    /// of a letter wins, and reading stops after the first K line (either case).
    static AbcHeaderMap headersBeforeBody(const QString& abc);

    /// Rewrites the header block: X (kept, else 1), the given T with the source's later T
    /// lines (alternative titles) below it as written, the given R and M, the other header
    /// lines as written, the meter's default L: (`unitForMeter`) unless an L: line is kept,
    /// the given K, then the body. A K given by its key name only keeps what the source's K
    /// field writes after its key (explicit accidentals, clef); the comment written after a
    /// replaced field stays after its new value.
    static QString replaceHeaders(const QString& source, const QString& key, const QString& meter,
                                  const QString& rhythm, const QString& title);

    /// The lines after the first K line (either case), joined with "\n"; empty without one.
    static QString body(const QString& abc);

    /// Reduces a body to the played melody: annotations, chord names, grace notes and
    /// decorations stripped, only the first voice kept, K/L/M/P/Q fields made inline, all
    /// other inline fields dropped, and voice overlays ("&" to the bar line) left out.
    /// With `markGraceGroups` each grace group becomes a grace mark "[RVO:<n>]" instead, n
    /// counting the body's grace groups from 0 (`graceGroups` lists them): a mark holds no note
    /// letter and no length, so the timing read from the body stays as it was.
    static QString preparePlaybackBody(const QString& body, bool markGraceGroups = false);

    /// The inner text of every grace group ("{…}") of a body, in the order the grace marks of
    /// `preparePlaybackBody` number them.
    static std::vector<QString> graceGroups(const QString& body);

    /// The first voice of a text, with its K/L/M/P/Q field lines (and those before any voice)
    /// turned into inline fields, their comments left out; the field lines of the other voices
    /// are left out with their music. Text blocks ("%%begintext" … "%%endtext") are no music:
    /// callers pass bodies through `preparePlaybackBody`, which empties them first.
    static QString melodyBody(const QString& text);

    /// Reads "6/8", "C", "C|" or "none"; throws FormatException "拍号格式应类似 4/4 或 6/8。"
    /// for anything else, including a zero numerator, a denominator other than 1, 2, 4, 8
    /// or 16 and a bar longer than `AbcCompileLimits::maxBarQuarters`.
    static audio::Meter parseMeter(const QString& text);

    /// Throws the meter message for a meter the compiler cannot play: a numerator or
    /// denominator below 1, or a bar longer than `AbcCompileLimits::maxBarQuarters`.
    static void requirePlayableMeter(int numerator, int denominator);

    /// True for a meter text of the form "n/d" (comment and blanks around it ignored) whose bar
    /// is longer than `AbcCompileLimits::maxBarQuarters`, a numerator beyond an int included.
    static bool exceedsBarLimit(QStringView meterText);

    /// Quarters of an L: value "n/d" (4n/d), 0.5 for any other text; clamped to
    /// 0.03125 ... 8.
    static double parseDefaultLength(const QString& text);

    /// Quarters of the L: header of an ABC text; without one, the default that goes with its
    /// M: header (`unitForMeter`).
    static double defaultLengthQuarters(const QString& abc);
    static double defaultLengthQuarters(const AbcHeaderMap& headers);

    /// The default note length of a meter text when no L: is given: "1/16" for a meter below
    /// 3/4 (2/4, 3/8, ...), "1/8" otherwise, for "C", "C|", "none" and unreadable text too.
    static const char* unitForMeter(const QString& meter);

    /// Reference note of numbered notation for a key text: "F#" for "F#m", "Bb" for "Bb",
    /// "G" for a key that does not start with a note letter.
    static QString basisForKey(const QString& key);

    /// The key signature a key text gives the body: upper-case letter -> semitones, with the
    /// accidentals written after the key ("D =c", "Ador ^f", "D^g") applied
    /// (`HarmonyKey::playedAccidentalsForAbc`).
    static audio::KeyAccidentals keySignature(const QString& key);
};

}  // namespace reelvane::library
