#pragma once
// One reference to a GObject, given back when the holder goes: the toolkit's objects are counted by
// hand, and a holder cannot forget the unref on an early return nor give it twice.

#include <glib-object.h>

#include <utility>

namespace vocaria::linux_backend {

template <typename T>
class GObjectRef {
  public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (what a _new function or a "transfer full" getter gives).
    static GObjectRef adopt(T* object) { return GObjectRef(object); }
    // Adds a reference of its own to an object someone else owns.
    static GObjectRef share(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectRef(object);
    }

    GObjectRef(const GObjectRef& other) : object_(other.object_) {
        if (object_ != nullptr) g_object_ref(object_);
    }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Gives the reference back now.
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }
    // Hands the reference to the caller, who gives it back.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

  private:
    explicit GObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

}  // namespace vocaria::linux_backend
