// The accidentals of an ABC key signature: note letter to semitones, in the order the
// signature first names them.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <utility>
#include <vector>

namespace reelvane::audio {

/// An ordered map from upper-case note letter ('A'..'G') to a signed accidental (+1 sharp,
/// +2 double sharp, -1 flat, -2 double flat). Letters left natural are absent.
class KeyAccidentals {
public:
    struct Entry {
        char letter;
        int accidental;
        bool operator==(const Entry&) const = default;
    };

    KeyAccidentals() = default;
    explicit KeyAccidentals(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    /// Entries in the order of their first appearance in the signature.
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    /// The accidental of an upper-case letter; 0 when the signature leaves it natural.
    int forLetter(char letter) const {
        for (const Entry& entry : entries_) {
            if (entry.letter == letter) return entry.accidental;
        }
        return 0;
    }

    bool contains(char letter) const {
        for (const Entry& entry : entries_) {
            if (entry.letter == letter) return true;
        }
        return false;
    }

    bool operator==(const KeyAccidentals&) const = default;

private:
    std::vector<Entry> entries_;
};

std::ostream& operator<<(std::ostream& out, const KeyAccidentals& accidentals);

}  // namespace reelvane::audio
