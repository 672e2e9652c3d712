// Tune search: folds titles and aliases into comparable normal forms and ranks the names that
// match what a player types, literally or with a typo.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace reelvane::library {

/// One searchable name: a tune's title or one of its aliases, tagged with the caller's tune key.
class TuneSearchEntry {
public:
    TuneSearchEntry(bool alias, QString name, QString tuneId)
        : alias_(alias), name_(std::move(name)), tuneId_(std::move(tuneId)) {}

    /// True when the name is an alias rather than the tune's title.
    bool alias() const { return alias_; }
    /// The name as given, unchanged.
    const QString& name() const { return name_; }
    /// The caller's tune key; many entries may share one.
    const QString& tuneId() const { return tuneId_; }

    bool operator==(const TuneSearchEntry&) const = default;

private:
    bool alias_;
    QString name_;
    QString tuneId_;
};

size_t qHash(const TuneSearchEntry& entry, size_t seed = 0) noexcept;

/// How well one tune matched a query; smaller tiers and penalties are better.
class TuneSearchHit {
public:
    TuneSearchHit(std::optional<QString> alias, int penalty, int tier)
        : alias_(std::move(alias)), penalty_(penalty), tier_(tier) {}

    /// The alias text when the hit came from an alias entry, else empty.
    const std::optional<QString>& alias() const { return alias_; }
    int penalty() const { return penalty_; }
    int tier() const { return tier_; }

    bool operator==(const TuneSearchHit&) const = default;

private:
    std::optional<QString> alias_;
    int penalty_;
    int tier_;
};

/// Orders hits by tier, then penalty (negative when `a` is better); the alias plays no part.
int compareTuneSearchHits(const TuneSearchHit& a, const TuneSearchHit& b);

/// The strict form: compatibility-decomposed, fully case-folded, apostrophes and dashes unified,
/// whitespace squeezed to single blanks and trimmed.
QString strictTuneSearch(const QString& text);

/// The key under which titles and aliases of one tune name meet: "Kesh, The", "The Kesh" and
/// "An Kesh" all give "kesh".
QString tuneTitleLookupKey(const QString& title);

namespace detail {
struct TuneSearchIndexData;
}

/// The hits of one query: tune key to its best hit, in the order keys first received a hit.
/// Keys and alias texts stay in the index that made the results until they are read.
class TuneSearchResults {
public:
    TuneSearchResults() = default;

    bool isEmpty() const { return slots_.empty(); }
    int size() const { return static_cast<int>(slots_.size()); }
    bool contains(const QString& tuneId) const { return positionOf(tuneId) >= 0; }
    /// The hit of `tuneId`, or nothing when it has none.
    std::optional<TuneSearchHit> find(const QString& tuneId) const;
    /// The key and the hit at `position`, 0 to size() - 1, in first-hit order.
    const QString& tuneIdAt(int position) const;
    TuneSearchHit hitAt(int position) const;
    /// Stores `hit` when `tuneId` has no hit yet or `hit` is strictly better; a replaced hit
    /// keeps its key's place. Returns whether it was stored.
    bool record(const QString& tuneId, const TuneSearchHit& hit);

private:
    friend class TuneSearchIndex;

    /// A stored hit. Texts are references: 0 or more into the index (its keys for `key`, its
    /// entries' names for `alias`), below -1 into `extraTexts_` at -2 - ref; `alias` -1 is none.
    struct Slot {
        int key;
        int alias;
        int penalty;
        int tier;
    };
    static constexpr int kNoAlias = -1;

    explicit TuneSearchResults(std::shared_ptr<const detail::TuneSearchIndexData> index);
    /// Records a hit of the index's key `keyNumber`, from its entry `aliasEntry` or kNoAlias.
    void recordIndexed(int keyNumber, int aliasEntry, int penalty, int tier);
    bool store(int& position, const Slot& slot);
    int positionOf(const QString& tuneId) const;
    const QString& keyText(int ref) const;
    const QString& aliasText(int ref) const;

    std::shared_ptr<const detail::TuneSearchIndexData> index_;
    std::vector<Slot> slots_;
    std::vector<int> positionByKeyNumber_;
    QHash<QString, int> otherPositions_;
    std::vector<QString> extraTexts_;
};

/// An immutable index over search entries; cheap to copy, safe to build on a worker thread.
class TuneSearchIndex {
public:
    TuneSearchIndex();
    explicit TuneSearchIndex(std::span<const TuneSearchEntry> entries);

    /// The best hit of every tune key that matches `query`, literal hits (tiers 0 to 7) and,
    /// for Latin-letter queries of 4 to 80 code units, typo hits (tiers 8 and 9).
    TuneSearchResults search(const QString& query) const;

    /// The number of distinct entries indexed.
    int size() const;

private:
    std::shared_ptr<const detail::TuneSearchIndexData> data_;
};

namespace detail {

/// Replaces every run of whitespace with one blank and trims both ends.
QString squeeze(const QString& text);

/// The full compatibility decomposition of `text`, code point by code point, in canonical order.
std::vector<char32_t> compatibilityOrder(QStringView text);

/// The loose form of a strict form: Latin marks dropped, ligatures spelled out, apostrophes
/// removed, punctuation and symbols turned into blanks, squeezed.
QString looseFromStrict(const QString& strict);

/// Optimal string alignment distance of `a` and `b`, exact when it is at most `k`; a result
/// above `k` only says that the distance is greater than `k`.
int typoDistance(QStringView a, QStringView b, int k);

}  // namespace detail

}  // namespace reelvane::library
