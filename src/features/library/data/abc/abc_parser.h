// Pasted ABC text to one tune record per "X:" record, with each record's header read.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace reelvane::library {

class Tune;

/// Splits a text into ABC records and reads each record's header. Never fails: a blank text
/// gives no record, a missing header line an empty field.
class AbcParser {
public:
    AbcParser() = delete;

    /// One tune per record, in order. Lines before the first "X:" line (the preamble) are read
    /// in front of every record; a text without any "X:" line is one record.
    static std::vector<Tune> parseRecords(const QString& text);

    /// The tune of one record ("pasted.abc", source "Starter Session") from its lines; the
    /// header is read up to the first K: line.
    static Tune parseRecord(int index, const QStringList& lines);
};

}  // namespace reelvane::library
