// Plans the merge of a personal backup into the current personal data: checks every section,
// matches incoming items by content and decides what is added under which identity.
#pragma once

#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/config/preference_store.h"
#include "core/data/personal_backup.h"
#include "core/data/repository_snapshot.h"
#include "features/library/domain/favorite_learning_level.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue.h"

namespace reelvane::concurrency {
class WorkProgress;
}

namespace reelvane::data {

/// The personal data a merge is planned against, as plain values the state copies out, so
/// the planning can run away from the state.
struct PersonalDataSnapshot {
    /// Every tune of the library: catalogue tunes, placeholders of missing catalogue tunes and
    /// imported scores. May be null for none.
    std::shared_ptr<const std::vector<library::Tune>> tunes;
    std::vector<QString> favorites;
    std::vector<std::pair<QString, library::FavoriteLearningLevel>> learningLevels;
    std::vector<std::pair<QString, int>> ratings;
    std::vector<set_builder::SavedTradSet> savedSets;
    std::vector<set_builder::SavedTradList> savedLists;
    std::vector<set_builder::AccompanimentProfile> profiles;
    std::vector<player::PlayerQueueBlock> queue;
    /// The stored player state text ("player.state.v1"); none when it is absent.
    std::optional<QString> playerState;
};

/// What merging a backup writes. A merge only adds: the snapshot holds the new favourites,
/// saved sets, play lists and profiles; the preferences hold whole new values.
struct PersonalBackupPlan {
    RepositorySnapshot snapshot;
    /// Imported scores, placeholders, ratings, learning levels and, when the backup has a
    /// queue, the queue, in this order.
    std::vector<config::PreferenceChange> collectionPreferences;
    PersonalBackupPreview preview;
    /// The backup's settings and player modes; written only when the user asks for them.
    std::vector<config::PreferenceChange> settingPreferences;
};

/// The content key of a JSON value: compact JSON with the keys of every object sorted by
/// their UTF-16 code units, so equal content gives equal text whatever its key order.
std::string backupContentKey(const nlohmann::ordered_json& value);

/// The catalogue reference object of a tune that carries catalogue ids: `catalog_setting_id`,
/// `catalog_tune_id`, `title`, `rhythm`, `key`, `abc_hash` and `x`, in this order.
nlohmann::ordered_json backupCatalogReference(const library::Tune& tune);

/// The identity a merge gives an incoming item whose identity is taken: the version-5 UUID of
/// "ReelVane backup:<attempt>:<original id>:<content key>", as 32 hex digits.
QString backupMergeId(int attempt, const QString& originalId, const std::string& contentKey);

/// The merged items of one kind: the current ones, then each incoming one that is new by
/// content, under its own identity when that is free and under a stable new one when not.
template <class Item>
class BackupMergeIndex {
public:
    using IdOf = std::function<QString(const Item&)>;
    using ContentKeyOf = std::function<std::string(const Item&)>;
    /// A second key that names the same content (an imported score's stored hash, which names
    /// the text it arrived with); none for an item without one.
    using AliasKeyOf = std::function<std::optional<std::string>(const Item&)>;
    /// A copy of the incoming item under another identity.
    using Remap = std::function<Item(const QString& newId)>;

    BackupMergeIndex(std::vector<Item> current, IdOf idOf, ContentKeyOf contentKeyOf,
                     AliasKeyOf aliasKeyOf = {})
        : items_(std::move(current)),
          currentCount_(items_.size()),
          idOf_(std::move(idOf)),
          contentKeyOf_(std::move(contentKeyOf)),
          aliasKeyOf_(std::move(aliasKeyOf)) {
        keys_.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            usedIds_.insert(idOf_(items_[i]));
            keys_.push_back(contentKeyOf_(items_[i]));
            record(keys_.back(), aliasOf(items_[i]), i);
        }
    }

    /// The merged item for `item`: the item already held with the same content (by its key or
    /// its alias), else `item` itself, renamed through `remap` when its identity is in use,
    /// appended.
    Item add(Item item, const Remap& remap) {
        std::string key = contentKeyOf_(item);
        const std::optional<std::string> alias = aliasOf(item);
        if (const auto found = byContentKey_.find(key); found != byContentKey_.end()) {
            return items_[found->second];
        }
        if (alias) {
            if (const auto found = byContentKey_.find(*alias); found != byContentKey_.end()) {
                return items_[found->second];
            }
        }
        const QString originalId = idOf_(item);
        for (int attempt = 0; usedIds_.contains(idOf_(item)); ++attempt) {
            item = remap(backupMergeId(attempt, originalId, key));
        }
        usedIds_.insert(idOf_(item));
        record(key, aliasOf(item), items_.size());
        keys_.push_back(std::move(key));
        items_.push_back(std::move(item));
        return items_.back();
    }

    const std::vector<Item>& items() const { return items_; }
    /// The content key of `items()[index]`.
    const std::string& contentKeyAt(std::size_t index) const { return keys_[index]; }
    std::size_t currentCount() const { return currentCount_; }
    std::size_t addedCount() const { return items_.size() - currentCount_; }
    std::vector<Item> added() const {
        return std::vector<Item>(items_.begin() + static_cast<std::ptrdiff_t>(currentCount_),
                                 items_.end());
    }

private:
    std::optional<std::string> aliasOf(const Item& item) const {
        return aliasKeyOf_ ? aliasKeyOf_(item) : std::nullopt;
    }
    void record(const std::string& key, const std::optional<std::string>& alias,
                std::size_t index) {
        byContentKey_.try_emplace(key, index);
        if (alias) byContentKey_.try_emplace(*alias, index);
    }

    std::vector<Item> items_;
    std::size_t currentCount_;
    IdOf idOf_;
    ContentKeyOf contentKeyOf_;
    AliasKeyOf aliasKeyOf_;
    std::vector<std::string> keys_;
    QSet<QString> usedIds_;
    std::unordered_map<std::string, std::size_t> byContentKey_;
};

/// The most items of one kind a backup may bring; a larger backup is refused before any is
/// read. Far above what the program itself lets one person gather (one member import alone may
/// add 12,500 sets), so a user's own backup always merges; only a made-up file reaches them.
struct PersonalBackupLimits {
    static constexpr std::size_t maxSets = 100000;
    static constexpr std::size_t maxLists = 10000;
    static constexpr std::size_t maxScores = 20000;
};

/// A backup refused for holding more of `kind` than `PersonalBackupLimits` allow; the page
/// says which.
class PersonalBackupOverLimit : public FormatException {
public:
    enum class Kind { sets, lists, scores };
    explicit PersonalBackupOverLimit(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// Plans merging `backup` into `current` without changing anything. Throws
/// PersonalBackupOverLimit for a backup past the counts, then the first
/// violated section rule as FormatException ("Invalid <key>.", "Invalid ABC record.",
/// "Duplicate set ID." and the others of the format), and passes through the errors of the
/// score compiler, the set reader and the ABC input check; a value of the wrong JSON kind
/// raises TypeError or FormatException, never anything else.
/// With `progress`, each score and each set of the backup is one of its steps, and a cancel
/// ends the planning between two of them with WorkCancelled.
PersonalBackupPlan planPersonalBackup(const PersonalBackup& backup,
                                      const PersonalDataSnapshot& current,
                                      concurrency::WorkProgress* progress = nullptr);

}  // namespace reelvane::data
