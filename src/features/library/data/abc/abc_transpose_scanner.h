// Reads the ABC text of one tune record for transposition: every pitch, voice, bar accidental
// and tie, and in its rewrite pass writes the text again with notes, key fields and chord
// symbols moved. Anything that could change pitch in a way it does not model is refused.
#pragma once

#include "features/library/data/abc/abc_transpose_key.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::library::detail {

/// The move a rewrite pass applies: semitones, letter steps and the key the tune moves to.
struct TransposeMove {
    int semitones = 0;
    int diatonicDelta = 0;
    Key target;
};

/// One pass over one tune record. An analysis pass reads; a rewrite pass (constructed with a
/// move) reads the same way and writes the moved text. Failures are FormatExceptions with
/// fixed messages naming the construct; a failed pass leaves nothing usable.
class TransposeScanner {
public:
    explicit TransposeScanner(QString source);
    TransposeScanner(QString source, TransposeMove move);

    /// Scans the whole text once.
    void run();

    /// The written text: line terminators and every unmoved character as in the source.
    const QString& output() const { return output_; }
    /// The key of the first K: field, if any.
    const std::optional<Key>& initialKey() const { return initialKey_; }
    /// Every pitch read: all voices, chord notes and grace notes.
    const std::vector<int>& allPitches() const { return allPitches_; }
    /// The pitches of the melody voice: of the voices holding at least a quarter as many
    /// melody events as the fullest, the one with the highest median pitch.
    std::vector<int> melodyPitches() const;

private:
    // Small ordered map from diatonic index to a value; bars and ties hold only a few notes.
    class IndexMap {
    public:
        const int* find(int index) const;
        void set(int index, int value);
        void clear() { entries_.clear(); }
        const std::vector<std::pair<int, int>>& entries() const { return entries_; }

    private:
        std::vector<std::pair<int, int>> entries_;
    };

    struct Voice {
        Voice(QString voiceId, Key voiceKey) : id(std::move(voiceId)), key(std::move(voiceKey)) {}

        QString id;
        Key key;
        std::array<int, 7> signature{};
        // Rewrite pass only: the key this voice is written in and its signature.
        std::optional<Key> outputKey;
        std::array<int, 7> outputSignature{};
        IndexMap sourceAccidentals;
        IndexMap outputAccidentals;
        IndexMap ties;
        std::vector<int> pitches;
    };

    // State of one chord group being read.
    struct ChordGroup {
        std::vector<int> pitches;
        IndexMap ties;
    };

    void line(QStringView text);
    void fieldLine(QStringView text, qsizetype letterAt);
    void keyField(QStringView indent, QStringView value, QStringView line);
    void music(QStringView text, ChordGroup* chord, bool grace);
    qsizetype inlineField(QStringView text, qsizetype at);
    qsizetype chordGroup(QStringView text, qsizetype at);
    qsizetype note(QStringView text, qsizetype at, ChordGroup* chord, bool grace);
    QString chords(QStringView quoted) const;
    QString chordPitch(QChar letter, QStringView accidental) const;
    void selectVoice(QStringView value);
    void checkMeter(QStringView value);
    void checkDirective(QStringView text);

    Voice& voice();
    void setVoiceKey(Voice& target, const Key& key, bool first);
    void reset(Voice& target);
    bool rewriting() const { return move_.has_value(); }

    QString source_;
    std::optional<TransposeMove> move_;
    QString output_;
    std::vector<Voice> voices_;
    qsizetype current_ = -1;  // index of the current voice in voices_, -1 until first use
    std::vector<int> allPitches_;
    std::optional<Key> initialKey_;
    QString voiceId_;
    bool inTextBlock_ = false;
    int recordCount_ = 0;
    QSet<QChar> customSymbols_;
    IndexMap lastChordTies_;
};

}  // namespace reelvane::library::detail
