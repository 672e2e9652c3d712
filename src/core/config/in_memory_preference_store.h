// A preference store that keeps its values in memory only, for tests.
#pragma once

#include <QMap>

#include <mutex>

#include "core/config/preference_store.h"

namespace reelvane::config {

/// Keeps values in memory. It can be told to refuse writes, so tests can check what callers
/// do when the store answers false; a refused write changes nothing. Its reads and writes may
/// come from several threads, as the program's store's do.
class InMemoryPreferenceStore : public PreferenceStore {
public:
    std::optional<PreferenceValue> get(const QString& key) const override;
    bool set(const QString& key, const PreferenceValue& value) override;
    bool contains(const QString& key) const override;
    bool remove(const QString& key) override;
    QStringList keys() const override;
    bool commit(const std::vector<PreferenceChange>& changes) override;
    /// Keeps the text in memory (`keptAside`), under the name it answers; refused while
    /// writes are.
    std::optional<QString> keepAside(const QString& key, const QString& text) override;
    /// Every text kept aside, by the name `keepAside` answered.
    const QMap<QString, QString>& keptAside() const { return keptAside_; }

    /// While true, `set` and `remove` answer false and change nothing.
    void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }
    /// Accepted `set`, `remove` and `commit` calls so far (a commit counts once).
    int writeCount() const { return writeCount_; }

private:
    mutable std::mutex mutex_;
    QMap<QString, PreferenceValue> values_;
    QMap<QString, QString> keptAside_;
    bool refuseWrites_ = false;
    int writeCount_ = 0;
};

}  // namespace reelvane::config
