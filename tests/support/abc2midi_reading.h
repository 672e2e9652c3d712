// Test helper: what the independent ABC-to-MIDI converter (abc2midi, which the dependency
// script installs) plays for an ABC file, read back from the MIDI file it writes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::testing {

/// One note abc2midi plays: its onset and length in quarters and its MIDI pitch.
struct Abc2midiNote {
    double onset = 0;
    double length = 0;
    int pitch = 0;
};

/// A small reader of standard MIDI files: the notes of each track, in file order.
class MidiFileReader {
public:
    explicit MidiFileReader(QByteArray bytes) : b_(std::move(bytes)) {}

    /// Per track, every note from its note-on (velocity above 0) to its note-off, in quarters,
    /// sorted by onset (a note that never ends is left out).
    std::vector<std::vector<Abc2midiNote>> tracks() {
        std::vector<std::vector<Abc2midiNote>> found;
        if (!tag("MThd")) return found;
        const std::uint32_t headerLength = u32();
        const qsizetype header = at_;
        at_ += 2 + 2;  // format, track count
        const std::uint32_t division = (static_cast<std::uint32_t>(byte()) << 8) | byte();
        ticksPerQuarter_ = division > 0 && division < 0x8000 ? division : 480;
        at_ = header + headerLength;
        while (at_ + 8 <= b_.size() && tag("MTrk")) {
            const std::uint32_t length = u32();
            found.push_back(readTrack(at_ + length));
        }
        return found;
    }

private:
    bool tag(const char* name) {
        if (b_.mid(at_, 4) != QByteArray(name)) return false;
        at_ += 4;
        return true;
    }
    std::uint8_t byte() { return at_ < b_.size() ? static_cast<std::uint8_t>(b_[at_++]) : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    std::uint32_t varLength() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t c = byte();
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) break;
        }
        return v;
    }
    std::vector<Abc2midiNote> readTrack(qsizetype end) {
        std::vector<Abc2midiNote> notes;
        std::map<std::pair<int, int>, std::int64_t> sounding;  // (channel, pitch) -> onset tick
        std::int64_t tick = 0;
        std::uint8_t status = 0;
        const double quarter = static_cast<double>(ticksPerQuarter_);
        while (at_ < end) {
            tick += varLength();
            const std::uint8_t first = byte();
            if (first == 0xFF) {
                byte();
                at_ += varLength();
                continue;
            }
            if (first == 0xF0 || first == 0xF7) {
                at_ += varLength();
                continue;
            }
            std::uint8_t data1 = 0;
            if (first & 0x80) {
                status = first;
                data1 = byte();
            } else {
                data1 = first;  // running status
            }
            const std::uint8_t kind = status & 0xF0;
            if (kind == 0xC0 || kind == 0xD0) continue;
            const std::uint8_t data2 = byte();
            const std::pair<int, int> key{status & 0x0F, data1};
            if (kind != 0x80 && kind != 0x90) continue;
            // A note-off, or a note-on of a pitch still sounding, ends the note before.
            if (const auto on = sounding.find(key); on != sounding.end()) {
                notes.push_back({static_cast<double>(on->second) / quarter,
                                 static_cast<double>(tick - on->second) / quarter, data1});
                sounding.erase(on);
            }
            if (kind == 0x90 && data2 > 0) sounding[key] = tick;
        }
        at_ = end;
        std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
            return a.onset < b.onset;
        });
        return notes;
    }

    QByteArray b_;
    qsizetype at_ = 0;
    std::uint32_t ticksPerQuarter_ = 480;
};

/// The installed abc2midi, or an empty text when there is none.
inline QString abc2midiProgram() { return QStandardPaths::findExecutable("abc2midi"); }

/// The notes abc2midi plays for the ABC file at `path` (grace notes and chord symbols left
/// out): the first track that has any. None when abc2midi fails or writes no file.
inline std::optional<std::vector<Abc2midiNote>> abc2midiNotes(const QString& abc2midi,
                                                              const QString& path,
                                                              const QTemporaryDir& dir) {
    const QString out = dir.filePath(QFileInfo(path).completeBaseName() + ".mid");
    QFile::remove(out);
    QProcess process;
    process.start(abc2midi, {path, "-o", out, "-NGRA", "-NGUI", "-silent"});
    if (!process.waitForFinished(30000)) return std::nullopt;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    for (std::vector<Abc2midiNote>& track : MidiFileReader(file.readAll()).tracks()) {
        if (!track.empty()) return std::move(track);
    }
    return std::vector<Abc2midiNote>{};
}

/// The melody abc2midi plays: the pitches of `abc2midiNotes` in order, the highest where
/// several start together.
inline std::optional<std::vector<int>> abc2midiMelody(const QString& abc2midi,
                                                      const QString& path,
                                                      const QTemporaryDir& dir) {
    const std::optional<std::vector<Abc2midiNote>> notes = abc2midiNotes(abc2midi, path, dir);
    if (!notes) return std::nullopt;
    std::vector<int> pitches;
    double lastOnset = -1;
    for (const Abc2midiNote& note : *notes) {
        if (note.onset == lastOnset && !pitches.empty()) {
            pitches.back() = std::max(pitches.back(), note.pitch);
        } else {
            pitches.push_back(note.pitch);
        }
        lastOnset = note.onset;
    }
    return pitches;
}

}  // namespace reelvane::testing
