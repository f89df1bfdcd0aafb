#pragma once
// The managed-state registry: one value per type, looked up by type. A second value of one type is a
// programming error and fatal.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "host/fatal.h"

namespace vocaria::host {

// A managed type names itself: `static constexpr std::string_view kStateTypeName = "...";`
template <typename T>
concept ManagedType = requires {
    T::kStateTypeName;
};

class StateRegistry {
  public:
    template <ManagedType T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            fatal("state for type '" + std::string(T::kStateTypeName) + "' is already being managed");
        }
    }

    // The managed value, or null when none was registered.
    template <ManagedType T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vocaria::host
