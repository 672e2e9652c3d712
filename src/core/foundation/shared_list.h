// A read-only list that its holders share: a copy shares the elements.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace reelvane {

/// A list its holders share read-only, so that handing it on copies no element: a long take's
/// events are millions, and a copy of them on the UI thread holds the window. Reads as the
/// `std::vector` it holds (it converts to one); never null, empty when made empty. Equal lists
/// hold equal elements.
template <class T>
class SharedList {
public:
    SharedList() : items_(none()) {}
    explicit SharedList(std::vector<T> items)
        : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}

    const std::vector<T>& get() const { return *items_; }
    operator const std::vector<T>&() const { return *items_; }

    auto begin() const { return items_->begin(); }
    auto end() const { return items_->end(); }
    std::size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }
    const T& operator[](std::size_t index) const { return (*items_)[index]; }

    /// Lets go of the elements (other holders keep them).
    void clear() { items_ = none(); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.items_ == b.items_ || *a.items_ == *b.items_;
    }

private:
    static const std::shared_ptr<const std::vector<T>>& none() {
        static const std::shared_ptr<const std::vector<T>> empty =
            std::make_shared<const std::vector<T>>();
        return empty;
    }

    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace reelvane
