#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Record indexes in ascending order, four bytes each while every one fits in four, eight after:
// a filter over millions of records keeps its matches in a few bytes apiece.
class RecordNumbers {
public:
    void push_back(std::uint64_t record) {
        if (wide_.empty() && record <= UINT32_MAX) {
            narrow_.push_back(static_cast<std::uint32_t>(record));
            return;
        }
        if (wide_.empty()) {
            wide_.assign(narrow_.begin(), narrow_.end());
            narrow_ = {};
        }
        wide_.push_back(record);
    }

    void clear() noexcept {
        narrow_ = {};
        wide_ = {};
    }

    [[nodiscard]] std::size_t size() const noexcept {
        return wide_.empty() ? narrow_.size() : wide_.size();
    }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::uint64_t operator[](std::size_t i) const noexcept {
        return wide_.empty() ? narrow_[i] : wide_[i];
    }

    // Where `record` stands among them, size() when it is not one of them.
    [[nodiscard]] std::size_t find(std::uint64_t record) const noexcept {
        if (wide_.empty()) {
            if (record > UINT32_MAX)
                return size();
            const auto at = std::lower_bound(narrow_.begin(), narrow_.end(),
                                             static_cast<std::uint32_t>(record));
            return at != narrow_.end() && *at == record
                       ? static_cast<std::size_t>(at - narrow_.begin())
                       : size();
        }
        const auto at = std::lower_bound(wide_.begin(), wide_.end(), record);
        return at != wide_.end() && *at == record ? static_cast<std::size_t>(at - wide_.begin())
                                                  : size();
    }

private:
    std::vector<std::uint32_t> narrow_;
    std::vector<std::uint64_t> wide_; // once a record passes four bytes, every record
};
