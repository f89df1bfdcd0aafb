#include "host/json/tree.h"

#include <new>

#include "host/memory.h"

namespace vocaria::json {

std::shared_ptr<const Tree> Tape::finish() {
    auto tree = std::make_shared<Tree>();
    if (capacity_ > size_) reallocate(size_);
    tree->data_ = data_;
    tree->size_ = size_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return tree;
}

void Tape::reallocate(std::size_t bytes) {
    if (bytes > kMaxTree) throw std::bad_alloc();
    void* p = std::realloc(data_, std::max<std::size_t>(bytes, 1));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    // A tree is written from start to end, and a large one (a recording) into fresh pages.
    if (bytes > capacity_) host::prefault(data_ + capacity_, bytes - capacity_);
    capacity_ = bytes;
}

}  // namespace vocaria::json
