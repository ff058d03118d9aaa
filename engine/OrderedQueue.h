#pragma once

// A priority queue of items that each hold a `key` of positions (std::vector<uint32_t>), the
// smallest key first. Taken and filled by many threads in turn, the items' keys are rarely in
// this thread's cache: the heap itself keeps the first positions of each key, so that ordering
// it reads one array instead of two keys elsewhere per comparison. The items stay in their
// slots and are moved once in and once out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace zuz {

template <typename T> class OrderedQueue {
public:
    bool empty() const { return heap_.empty(); }
    size_t size() const { return heap_.size(); }

    // The item that comes out next; the queue must not be empty.
    const T& top() const { return items_[heap_.front().slot]; }

    void push(T&& item) {
        Entry entry;
        entry.length = static_cast<uint32_t>(item.key.size());
        std::copy_n(item.key.begin(), std::min<size_t>(item.key.size(), kept), entry.head.begin());
        if (spare_.empty()) {
            entry.slot = static_cast<uint32_t>(items_.size());
            items_.push_back(std::move(item));
        } else {
            entry.slot = spare_.back();
            spare_.pop_back();
            items_[entry.slot] = std::move(item);
        }
        heap_.push_back(entry);
        std::push_heap(heap_.begin(), heap_.end(), Later{items_});
    }

    // Takes out the top item; the queue must not be empty.
    T pop() {
        std::pop_heap(heap_.begin(), heap_.end(), Later{items_});
        const uint32_t slot = heap_.back().slot;
        heap_.pop_back();
        spare_.push_back(slot);
        return std::move(items_[slot]);
    }

    void clear() {
        heap_.clear();
        spare_.clear();
        items_.clear();
    }

private:
    // Positions kept in the heap: the walks go this deep at most, so the items' own keys are
    // compared only past it.
    static constexpr size_t kept = 8;

    struct Entry {
        std::array<uint32_t, kept> head{};
        uint32_t length = 0;
        uint32_t slot = 0;
    };

    // The heap keeps its greatest on top: the greatest is the latest key.
    struct Later {
        const std::vector<T>& items;
        bool operator()(const Entry& a, const Entry& b) const {
            const size_t common = std::min({a.length, b.length, static_cast<uint32_t>(kept)});
            for (size_t i = 0; i < common; ++i) {
                if (a.head[i] != b.head[i])
                    return a.head[i] > b.head[i];
            }
            if (a.length > kept && b.length > kept)
                return items[a.slot].key > items[b.slot].key;
            return a.length > b.length;
        }
    };

    std::vector<T> items_; // the slots; those in `spare_` hold moved-from items
    std::vector<uint32_t> spare_;
    std::vector<Entry> heap_;
};

} // namespace zuz
