// Catalogue sets: the tune sets published on the source site, found by tune or by set id.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace reelvane::library {

/// One tune of a catalogue set.
class TheSessionCatalogSetEntry {
public:
    TheSessionCatalogSetEntry(QString tuneId, QString settingId, QString title)
        : tuneId_(std::move(tuneId)), settingId_(std::move(settingId)), title_(std::move(title)) {}

    const QString& tuneId() const { return tuneId_; }
    const QString& settingId() const { return settingId_; }
    const QString& title() const { return title_; }

    bool operator==(const TheSessionCatalogSetEntry&) const = default;

private:
    QString tuneId_;
    QString settingId_;
    QString title_;
};

/// A set as published, with its tunes in order.
///
/// The data set ("assets/library/thesession_sets.json.gz") holds "tunes" (tune id → [set id,
/// …]) and "sets" (set id → [[tune id, setting id, title], …]).
class TheSessionCatalogSet {
public:
    static constexpr const char* assetKey = "assets/library/thesession_sets.json.gz";

    TheSessionCatalogSet(QString setId, std::vector<TheSessionCatalogSetEntry> entries)
        : setId_(std::move(setId)), entries_(std::move(entries)) {}

    const QString& setId() const { return setId_; }
    const std::vector<TheSessionCatalogSetEntry>& entries() const { return entries_; }

    /// The entries' titles joined with ", ".
    QString name() const;

    /// Compact JSON of [[tune id, setting id], …] in entry order: equal for two sets with the
    /// same tunes and settings in the same order.
    QString contentKey() const;

    /// The sets that contain any of the tunes, in order of first sight; sets missing from
    /// "sets" or not an array are skipped. Raises TypeError when "tunes" or "sets" is missing,
    /// or a set id or entry has the wrong kind.
    static std::vector<TheSessionCatalogSet> lookup(const nlohmann::json& data,
                                                    const std::vector<QString>& tuneIds);

    /// The set named by a query such as "set id: 123", "Set 0042", "id:7" or "123" (case
    /// ignored), or an empty list.
    static std::vector<TheSessionCatalogSet> findBySetId(const nlohmann::json& data,
                                                         const QString& query);

    /// The set id a query names, in decimal without leading zeros; none for a query that
    /// names no set (no number, 0, or a number too large), so callers need not load anything.
    static std::optional<QString> setIdFromQuery(const QString& query);

    bool operator==(const TheSessionCatalogSet&) const = default;

private:
    QString setId_;
    std::vector<TheSessionCatalogSetEntry> entries_;
};

}  // namespace reelvane::library
