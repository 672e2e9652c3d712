// The notes of a score document that fall on the dance's main pulses.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace reelvane::score {

class ScoreDocument;

/// Ascending indices into a document's events; never changed once built.
class ScoreAccentIndices {
public:
    explicit ScoreAccentIndices(std::vector<int> ascending) : indices_(std::move(ascending)) {}

    bool contains(int eventIndex) const;
    const std::vector<int>& indices() const { return indices_; }
    std::size_t size() const { return indices_.size(); }
    bool empty() const { return indices_.empty(); }

private:
    std::vector<int> indices_;
};

class ScoreAccents {
public:
    ScoreAccents() = delete;

    /// The accented events of a document, with the performance's accent spacing: in every full
    /// measure of a section with a numeric meter, the first pitched event sounding within 0.01
    /// of each accent position. Computed once per document and kept with it.
    static std::shared_ptr<const ScoreAccentIndices> indicesFor(const ScoreDocument& document);

    /// The computation itself, without the document's slot.
    static ScoreAccentIndices build(const ScoreDocument& document);
};

}  // namespace reelvane::score
