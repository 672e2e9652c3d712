// Keys in the order they were added, each once, with a constant-time membership test.
#pragma once

#include <QSet>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace reelvane::state {

/// An insertion-ordered set of texts: a vector for the order and a hash index for lookups. A
/// key that is already held keeps its place when added again; a key removed and added again
/// goes last. Reads as the vector of its keys.
class OrderedKeySet {
public:
    using value_type = QString;
    using const_iterator = std::vector<QString>::const_iterator;
    using iterator = const_iterator;

    OrderedKeySet() = default;
    /// The keys of `keys` in order; a repeated key keeps its first place.
    OrderedKeySet(std::vector<QString> keys) { assign(std::move(keys)); }  // NOLINT: reads as a vector
    OrderedKeySet& operator=(std::vector<QString> keys) {
        assign(std::move(keys));
        return *this;
    }

    bool contains(const QString& key) const { return index_.contains(key); }
    /// Adds the key last unless it is held; answers whether it was added.
    bool push_back(QString key) {
        if (index_.contains(key)) return false;
        index_.insert(key);
        keys_.push_back(std::move(key));
        return true;
    }
    /// Removes the key; answers whether it was held.
    bool remove(const QString& key) {
        if (!index_.remove(key)) return false;
        keys_.erase(std::find(keys_.begin(), keys_.end(), key));
        return true;
    }
    void clear() {
        keys_.clear();
        index_.clear();
    }

    const std::vector<QString>& keys() const { return keys_; }
    operator const std::vector<QString>&() const { return keys_; }  // NOLINT: reads as a vector
    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }
    const QString& operator[](std::size_t at) const { return keys_[at]; }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

    friend bool operator==(const OrderedKeySet& a, const OrderedKeySet& b) {
        return a.keys_ == b.keys_;
    }
    friend bool operator==(const OrderedKeySet& a, const std::vector<QString>& b) {
        return a.keys_ == b;
    }

private:
    void assign(std::vector<QString> keys) {
        clear();
        keys_.reserve(keys.size());
        index_.reserve(static_cast<qsizetype>(keys.size()));
        for (QString& key : keys) push_back(std::move(key));
    }

    std::vector<QString> keys_;
    QSet<QString> index_;
};

}  // namespace reelvane::state
