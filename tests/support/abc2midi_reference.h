// What an independent ABC-to-MIDI converter (abc2midi) plays for a tune, to compare with the
// melody of a compiled playback map.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::library::abc2midi_reference {

using Json = nlohmann::ordered_json;

// The melody as played: sounding events in order, a tied note joined to the one before it.
inline std::vector<int> compiledMelody(const Json& map) {
    std::vector<int> pitches;
    for (const Json& event : map["events"]) {
        if (event["is_rest"].get<bool>()) continue;
        const std::string tie = event.value("tie", "");
        if (tie == "stop" || tie == "continue") continue;
        pitches.push_back(event["midi_pitches"][0].get<int>());
    }
    return pitches;
}

// --- A small reader of standard MIDI files: note-ons of the first track that has any ---

class MidiReader {
public:
    explicit MidiReader(QByteArray bytes) : b_(std::move(bytes)) {}

    // (tick, pitch) of every note-on with a velocity above 0, per track in file order.
    std::vector<std::vector<std::pair<std::int64_t, int>>> noteOns() {
        std::vector<std::vector<std::pair<std::int64_t, int>>> tracks;
        if (!tag("MThd")) return tracks;
        const std::uint32_t headerLength = u32();
        at_ += headerLength;
        while (at_ + 8 <= b_.size() && tag("MTrk")) {
            const std::uint32_t length = u32();
            tracks.push_back(readTrack(at_ + length));
        }
        return tracks;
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
    std::vector<std::pair<std::int64_t, int>> readTrack(qsizetype end) {
        std::vector<std::pair<std::int64_t, int>> notes;
        std::int64_t tick = 0;
        std::uint8_t status = 0;
        while (at_ < end) {
            tick += varLength();
            std::uint8_t first = byte();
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
            if (kind == 0x90 && data2 > 0) notes.emplace_back(tick, data1);
        }
        at_ = end;
        return notes;
    }

    QByteArray b_;
    qsizetype at_ = 0;
};

// The melody abc2midi plays (grace notes and chord symbols ignored): the first track with
// notes, the highest pitch where several start together.
inline std::optional<std::vector<int>> referenceMelody(const QString& abc2midi, const QString& path,
                                                       const QTemporaryDir& dir) {
    const QString out = dir.filePath(QFileInfo(path).completeBaseName() + ".mid");
    QProcess process;
    process.start(abc2midi, {path, "-o", out, "-NGRA", "-NGUI", "-silent"});
    if (!process.waitForFinished(30000)) return std::nullopt;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const auto& track : MidiReader(file.readAll()).noteOns()) {
        if (track.empty()) continue;
        std::vector<int> pitches;
        std::int64_t lastTick = -1;
        for (const auto& [tick, pitch] : track) {
            if (tick == lastTick && !pitches.empty()) {
                pitches.back() = std::max(pitches.back(), pitch);
            } else {
                pitches.push_back(pitch);
            }
            lastTick = tick;
        }
        return pitches;
    }
    return std::vector<int>{};
}

inline std::string firstDifference(const std::vector<int>& ours, const std::vector<int>& theirs) {
    std::size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    std::ostringstream text;
    text << "lengths " << ours.size() << " and " << theirs.size() << ", first difference at " << i;
    if (i < ours.size() && i < theirs.size()) text << ": " << ours[i] << " vs " << theirs[i];
    return text.str();
}

}  // namespace reelvane::library::abc2midi_reference
