// One played note, chord or rest as the score compiler holds it before it becomes an event
// record of the playback map.
#pragma once

#include "features/library/data/abc/abc_tokenizer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelvane::library {

/// A grace note written before an event: drawn, never timed.
struct AbcGraceNote {
    int pitch = 0;         ///< MIDI pitch: an accidental written in the group, else the key's
    char16_t step = u'C';  ///< upper-case note letter
    int octave = 4;
    int alter = 0;
    AbcAccidental accidental = AbcAccidental::None;
    double duration = 0;  ///< written length in quarters, rounded to 6 decimals
};

/// A tuplet other than a plain triplet, as its notes carry it.
struct AbcTupletMark {
    std::int64_t id = 0;
    int p = 3;
    double q = 2;
    double r = 3;

    bool operator==(const AbcTupletMark&) const = default;
};

/// An event on the played timeline with its written pitch and where it was written. Onset and
/// length are already rounded to 6 decimals.
struct AbcScoreEvent {
    double start = 0;
    double duration = 0;
    bool isRest = false;
    int pitch = 0;         ///< MIDI pitch; meaningless for a rest
    char16_t step = u'C';  ///< upper-case note letter
    int octave = 4;        ///< written octave: 4 for C..B, 5 for c..b, moved by ' and ,
    int alter = 0;         ///< semitones applied to the letter, -2..2
    AbcAccidental accidental = AbcAccidental::None;
    bool isChord = false;
    /// A chord's notes after its first (which `pitch` plays), in the order written: drawn,
    /// not played.
    std::vector<AbcGraceNote> chordNotes;
    qsizetype tokenStart = 0;  ///< the token's range in the expanded body
    qsizetype tokenEnd = 0;
    bool slashAppended = false;  ///< the overfull-bar repair halved the note: "/" follows its text
    std::optional<std::int64_t> triplet;
    /// Any other tuplet ("(5", "(9", "(3:4:2"…) the event is written in, chords included: the
    /// tuplet's number, counted through the tune, and its p, q and r ("p notes in the time of q,
    /// for r notes").
    std::optional<AbcTupletMark> tuplet;
    /// The tuplet's mark as written ("(3", "(3:2:3") on the event it stands before, the
    /// tuplet's first; empty on every other event.
    QString tupletMark;
    bool repaired = false;
    std::int64_t writtenBar = 0;
    std::int64_t chunk = 0;
    qsizetype chunkOffset = 0;  ///< token start minus the end of the last position marker
    std::int64_t section = 0;
    std::optional<QString> partLabel;
    QString key;
    QString meter;
    bool isTie = false;
    bool whiteSpaceBefore = false;  ///< white space since the previous event's token
    /// The grace notes written before the event, and their group as written ("{ga}").
    std::vector<AbcGraceNote> graceNotes;
    QString graceText;
    /// A group that ends the tune, with no note after it: it stands after this, the last event.
    std::vector<AbcGraceNote> graceNotesAfter;
    QString graceTextAfter;

    /// The token as written, with the "/" the overfull-bar repair added, in UTF-8.
    std::string abcTextUtf8(QStringView body) const {
        const QStringView token = body.mid(tokenStart, tokenEnd - tokenStart);
        std::string text;
        text.reserve(static_cast<std::size_t>(token.size()) + 1);
        // Tokens are nearly always ASCII; anything else goes through the UTF-8 conversion.
        for (const QChar c : token) {
            if (c.unicode() >= 0x80) {
                text = token.toUtf8().toStdString();
                break;
            }
            text.push_back(static_cast<char>(c.unicode()));
        }
        if (slashAppended) text.push_back('/');
        return text;
    }
    bool abcTextHasSlash(QStringView body) const {
        return slashAppended || body.mid(tokenStart, tokenEnd - tokenStart).contains(u'/');
    }
};

}  // namespace reelvane::library
