// ABC text from a user, a share package or a backup to its checked header, or a refusal.
#pragma once

#include "features/library/data/user_abc_draft.h"

#include <QString>

#include <optional>
#include <string>

namespace reelvane::library {

/// The input check run before any outside ABC is compiled or stored. Every refusal is a
/// FormatException with a fixed Chinese message that the import editor shows as it is.
class AbcInputCheck {
public:
    AbcInputCheck() = delete;

    /// Checks, in order: text present, one tune only, quotes and braces paired (outside
    /// comments and text blocks), title, meter and key present (the meter readable, refused
    /// naming its line), at least one note or rest in the body, and no
    /// note, rest or chord whose length divides by zero ("z/0", refused with
    /// `zeroLengthMessage` naming where it stands in the text as given).
    static UserAbcDraft inspect(const QString& text);

    /// A written length that divides by zero: its 1-based line and column and its text.
    struct ZeroLength {
        int line = 0;
        int column = 0;
        QString written;
        bool operator==(const ZeroLength&) const = default;
    };
    /// The first one in the music lines of `text` (after the K: line; field lines, comments,
    /// quoted texts and decorations are not music), lines counted from the start of `text`.
    static std::optional<ZeroLength> zeroLength(const QString& text);
    /// "第 <line> 行第 <column> 列的时值“<written>”以 0 作除数，无法播放。"
    static std::string zeroLengthMessage(int line, int column, const QString& written);

    /// Refuses new text whose music cannot be played as written, naming the first place (its
    /// 1-based line and column in `text` as given, and its text) with a FormatException:
    /// a unit length (L: line or inline [L:…]) that is not a fraction between 1/128 and 2/1,
    /// a meter in the body (M: line or inline [M:…]) that does not play, a chord "[" or an
    /// inline field "[K:" without its "]" on the same line, a tuplet of zero notes ("(0",
    /// "(3::0") or of zero time ("(3:0"), of sizes beyond reason ("(30000", a number above 64),
    /// or followed by a bar line before any note ("(3:|"), a note or chord of length zero
    /// ("A0"), shorter than a 128th or longer than a tune may play
    /// (`AbcCompileLimits::maxPlayedQuarters`), a pitch beyond MIDI's 0 to 127, and a run of
    /// accidentals other than "^", "^^", "_", "__" and "=" ("^^^^A"). Comments, quoted texts,
    /// decorations, field lines and text blocks are not music. Runs after `inspect` on text
    /// that passed it.
    static void checkNotation(const QString& text);

    /// How often `character` occurs in `text`.
    static qsizetype count(const QString& text, QChar character);
};

}  // namespace reelvane::library
