// The readable part of an ABC field's value: without its comment, and a key field's key apart
// from what follows it.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace reelvane::library {

/// Pure text operations shared by every reader of ABC header and inline fields (the input
/// check, the record parser, the header rewrite, the compiler) and by the key shown in lists.
class AbcFieldText {
public:
    AbcFieldText() = delete;

    /// Where the comment of a field value or line starts: its first "%" not written "\%";
    /// -1 without one.
    static qsizetype commentStart(QStringView value);

    /// The value without its comment, trimmed: "1/16 % semiquavers" reads "1/16". An escaped
    /// "\%" is text and stays as written.
    static QString withoutComment(QStringView value);

    /// The comment of a value, from its "%" to the end, or empty.
    static QString comment(QStringView value);

    /// The key a K: value names, without what follows it (explicit accidentals, "exp", clef
    /// and staff settings, a comment): the tonic with its mode word ("Dmix" of
    /// "Dmix exp ^f clef=bass", "E minor" of "E minor % really dorian"), or "none", "HP" or
    /// "Hp". A value that names no key is answered without its comment, trimmed.
    static QString keyName(QStringView keyValue);

    /// Marks the lines that are free text, not music: every line from a "%%begin…" line
    /// ("%%begintext", "%%beginps", …) up to and including its "%%end…" line, or to the end
    /// when the block is never closed.
    static std::vector<bool> textBlockLines(const QStringList& lines);

    /// The text with every line of a text block emptied; the line breaks stay, so every
    /// other line keeps its number.
    static QString withoutTextBlocks(const QString& text);
};

}  // namespace reelvane::library
