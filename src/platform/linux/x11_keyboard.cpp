#include "platform/linux/x11_keyboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

// X headers define macros (None, Bool, Status, ...) that collide with C++ names: they come last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace vocaria::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Clients read a changed keyboard map some time after the change is announced; a key event that
// arrives before they have is read with the old map.
constexpr auto kRemapSettle = 10ms;
// A client still working through older events reads them with the map it fetches now, so a remapped
// code keeps its keysym at least this long after its last press.
constexpr auto kReuseGap = 50ms;
// Spare codes go back to having no symbols once nothing was typed for this long; a stream of tokens
// reuses its remapped codes without remapping again.
constexpr auto kIdleRestore = 150ms;
// Fake releases do not undo a key the user physically holds, so typing waits for the user's modifiers.
constexpr auto kModifierWait = 2000ms;
constexpr auto kModifierPoll = 5ms;

std::string describe_display(const std::string& name) {
    const char* shown = XDisplayName(name.empty() ? nullptr : name.c_str());
    return shown && *shown ? shown : "";
}

// The keysym a character is typed as. Control characters take the direct Unicode keysym: it carries
// the character without being the key of the same name (Tab, Return), which has a meaning of its own.
KeySym keysym_for(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0x01000000 | c;
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    return sym == XKB_KEY_NoSymbol ? static_cast<KeySym>(0x01000000 | c) : static_cast<KeySym>(sym);
}

// The character a keysym of the keyboard map types, for matching; none for function, keypad and dead
// keys, whose result depends on more than the character.
std::optional<char32_t> character_of(KeySym sym) {
    if (sym == NoSymbol || (sym >= 0xFE00 && sym <= 0xFFFF)) return std::nullopt;
    const char32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return std::nullopt;
    return c;
}

std::string modifier_names(unsigned mask) {
    static constexpr const char* names[] = {"Shift", "Lock", "Control", "Mod1",
                                            "Mod2",  "Mod3", "Mod4",    "Mod5"};
    std::string out;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(mask & (1u << bit))) continue;
        if (!out.empty()) out += "+";
        out += names[bit];
    }
    return out;
}

}  // namespace

// Bookkeeping of the spare key codes the simulators of one factory have given keysyms, and the
// restorer that takes those keysyms away again after typing has been idle.
class X11KeyPool {
  public:
    explicit X11KeyPool(std::string display_name) : display_name_(std::move(display_name)) {
        restorer_ = std::thread([this] { restore_loop(); });
    }

    ~X11KeyPool() {
        {
            std::lock_guard lock(mutex);
            stopping_ = true;
        }
        wake_.notify_all();
        restorer_.join();
    }

    const std::string& display_name() const { return display_name_; }

    // A spare code carries two borrowed keysyms: one on its first level, one on its Shift level.
    using Slot = std::pair<KeyCode, int>;
    struct Borrowed {
        KeySym sym;
        Clock::time_point last_used;
    };

    // Held by a simulator for the whole of its typing, and by the restorer while it restores.
    std::mutex mutex;
    std::map<Slot, Borrowed> borrowed;

    // Called with `mutex` held after typing that borrowed codes.
    void typing_finished() { wake_.notify_all(); }

  private:
    void restore_loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (borrowed.empty()) {
                if (stopping_) return;
                wake_.wait(lock);
                continue;
            }
            Clock::time_point last{};
            for (const auto& [slot, entry] : borrowed) last = std::max(last, entry.last_used);
            const auto due = last + (stopping_ ? kReuseGap : kIdleRestore);
            if (Clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            restore_all();
        }
    }

    // Gives every borrowed code back its empty entry, unless the keyboard map was replaced meanwhile
    // and the code means something else now.
    void restore_all() {
        Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
        if (display) {
            std::set<KeyCode> codes;
            for (const auto& [slot, entry] : borrowed) codes.insert(slot.first);
            for (const KeyCode code : codes) {
                int width = 0;
                KeySym* current = XGetKeyboardMapping(display, code, 1, &width);
                bool still_ours = current != nullptr;
                for (int level = 0; still_ours && level < 2; ++level) {
                    auto it = borrowed.find({code, level});
                    if (it != borrowed.end()) still_ours = level < width && current[level] == it->second.sym;
                }
                if (current) XFree(current);
                if (!still_ours) continue;
                KeySym empty = NoSymbol;
                XChangeKeyboardMapping(display, code, 1, &empty, 1);
            }
            XSync(display, False);
            XCloseDisplay(display);
        }
        borrowed.clear();
    }

    std::string display_name_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread restorer_;
};

namespace {

// Where a character sits in the current keyboard map.
struct Placement {
    KeyCode code = 0;
    unsigned mods = 0;  // real modifiers to hold while pressing it
};

// One keystroke to make, and how many of the batch's events it stands for.
struct Stroke {
    KeySym sym;                     // the keysym to type
    std::optional<char32_t> match;  // the character to look for in the keyboard map (none: match `sym`)
    std::size_t events;
};

class X11KeyboardSimulator : public platform::KeyboardSimulator {
  public:
    explicit X11KeyboardSimulator(std::shared_ptr<X11KeyPool> pool) : pool_(std::move(pool)) {}
    ~X11KeyboardSimulator() override {
        if (display_) XCloseDisplay(display_);
    }

    Result<void> open() override {
        const std::string& name = pool_->display_name();
        display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!display_)
            return make_error(
                fmt::format("Cannot create the keyboard simulator: cannot open the X display \"{}\"",
                            describe_display(name)));
        int event_base, error_base, major, minor;
        if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor))
            return make_error("Cannot create the keyboard simulator: the X server has no XTEST extension");
        int opcode;
        major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display_, &opcode, &event_base, &error_base, &major, &minor))
            return make_error(
                "Cannot create the keyboard simulator: the X server has no XKEYBOARD extension");
        return ok();
    }

    platform::SendOutcome send(std::span<const platform::KeyEvent> events) override;

  private:
    // The map as it is now, the state the user left, and what can be pressed.
    bool load_map();
    void index_map();
    std::optional<Placement> place(KeyCode code, int level) const;
    std::optional<Placement> find(const Stroke& stroke) const;
    KeyCode modifier_key(KeySym sym, unsigned mask) const;
    bool press(KeyCode code, bool down);
    bool set_mods(unsigned wanted);
    std::optional<std::string> wait_for_released_modifiers();

    std::shared_ptr<X11KeyPool> pool_;
    Display* display_ = nullptr;
    XkbDescPtr xkb_ = nullptr;
    unsigned group_ = 0;                         // the group the user locked
    unsigned kept_locks_ = 0;                    // locked modifiers that stay (NumLock)
    unsigned pressable_ = 0;                     // modifiers we have keys for
    std::map<unsigned, KeyCode> modifier_keys_;  // one modifier bit -> its key
    std::unordered_map<char32_t, Placement> by_character_;
    std::unordered_map<KeySym, Placement> by_keysym_;
    std::vector<KeyCode> spares_;
    unsigned held_ = 0;  // modifiers we hold down right now
};

bool X11KeyboardSimulator::load_map() {
    xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    return xkb_ != nullptr;
}

// Which of the key's levels a set of modifiers selects, as its key type defines it.
int level_for(const XkbKeyTypeRec& type, unsigned mods) {
    for (int i = 0; i < type.map_count; ++i) {
        const XkbKTMapEntryRec& entry = type.map[i];
        if (entry.active && (mods & type.mods.mask) == entry.mods.mask) return entry.level;
    }
    return 0;
}

// The key's group that is in effect while the user's locked group is `group`.
std::optional<int> effective_group(XkbDescPtr xkb, KeyCode code, unsigned group) {
    const int groups = XkbKeyNumGroups(xkb, code);
    if (groups == 0) return std::nullopt;
    if (static_cast<int>(group) < groups) return static_cast<int>(group);
    const unsigned char info = XkbKeyGroupInfo(xkb, code);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            return groups - 1;
        case XkbRedirectIntoRange: {
            const int target = XkbOutOfRangeGroupNumber(info);
            return target < groups ? target : 0;
        }
        default:
            return static_cast<int>(group) % groups;
    }
}

std::optional<Placement> X11KeyboardSimulator::place(KeyCode code, int level) const {
    const auto group = effective_group(xkb_, code, group_);
    if (!group) return std::nullopt;
    const XkbKeyTypeRec& type = *XkbKeyKeyType(xkb_, code, *group);
    const unsigned kept = kept_locks_ & type.mods.mask;
    std::optional<Placement> best;
    auto consider = [&](unsigned mods) {
        if ((mods & ~pressable_) != 0) return;
        if (level_for(type, mods | kept_locks_) != level) return;
        if (!best || std::popcount(mods) < std::popcount(best->mods)) best = Placement{code, mods};
    };
    consider(0);
    for (int i = 0; i < type.map_count; ++i) {
        const XkbKTMapEntryRec& entry = type.map[i];
        if (entry.active && entry.level == level && (kept & ~entry.mods.mask) == 0)
            consider(entry.mods.mask & ~kept);
    }
    return best;
}

KeyCode X11KeyboardSimulator::modifier_key(KeySym sym, unsigned mask) const {
    if (mask == 0) return 0;
    for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
        if (!(xkb_->map->modmap[code] & mask) || XkbKeyNumGroups(xkb_, code) == 0) continue;
        if (XkbKeySymEntry(xkb_, code, 0, 0) == sym) return static_cast<KeyCode>(code);
    }
    return 0;
}

void X11KeyboardSimulator::index_map() {
    // Keys that shift levels; Control and Alt are never used, they would trigger the application's
    // shortcuts.
    modifier_keys_.clear();
    pressable_ = 0;
    const std::pair<KeySym, unsigned> shifts[] = {
        {XK_Shift_L, ShiftMask},
        {XK_Shift_R, ShiftMask},
        {XK_ISO_Level3_Shift, XkbKeysymToModifiers(display_, XK_ISO_Level3_Shift)},
        {XK_ISO_Level5_Shift, XkbKeysymToModifiers(display_, XK_ISO_Level5_Shift)},
    };
    for (const auto& [sym, mask] : shifts) {
        if (mask == 0 || std::popcount(mask) != 1 || (pressable_ & mask) || (mask & ~0xFFu)) continue;
        if (const KeyCode code = modifier_key(sym, mask)) {
            modifier_keys_[mask] = code;
            pressable_ |= mask;
        }
    }

    by_character_.clear();
    by_keysym_.clear();
    spares_.clear();
    std::set<KeyCode> borrowed_codes;
    for (auto it = pool_->borrowed.begin(); it != pool_->borrowed.end();) {
        // A borrowed code that no longer holds our keysym belongs to a new keyboard map now.
        const auto [code, level] = it->first;
        const bool valid = code >= xkb_->min_key_code && code <= xkb_->max_key_code &&
                           XkbKeyNumGroups(xkb_, code) > 0 && level < XkbKeyGroupWidth(xkb_, code, 0) &&
                           XkbKeySymEntry(xkb_, code, level, 0) == it->second.sym;
        if (valid) borrowed_codes.insert(code);
        it = valid ? std::next(it) : pool_->borrowed.erase(it);
    }
    for (int c = xkb_->min_key_code; c <= xkb_->max_key_code; ++c) {
        const auto code = static_cast<KeyCode>(c);
        if (borrowed_codes.count(code)) {
            spares_.push_back(code);
            continue;
        }
        if (XkbKeyNumGroups(xkb_, code) == 0) {
            if (xkb_->map->modmap[code] == 0) spares_.push_back(code);
            continue;
        }
        if (xkb_->map->modmap[code] != 0) continue;  // modifier keys type nothing
        const auto group = effective_group(xkb_, code, group_);
        if (!group) continue;
        const int width = XkbKeyGroupWidth(xkb_, code, *group);
        for (int level = 0; level < width; ++level) {
            const KeySym sym = XkbKeySymEntry(xkb_, code, level, *group);
            if (sym == NoSymbol) continue;
            const auto placement = place(code, level);
            if (!placement) continue;
            auto keep = [&](auto& index, auto key) {
                auto found = index.find(key);
                if (found == index.end() ||
                    std::popcount(placement->mods) < std::popcount(found->second.mods))
                    index[key] = *placement;
            };
            keep(by_keysym_, sym);
            if (const auto c32 = character_of(sym)) keep(by_character_, *c32);
        }
    }
}

std::optional<Placement> X11KeyboardSimulator::find(const Stroke& stroke) const {
    if (stroke.match) {
        if (auto it = by_character_.find(*stroke.match); it != by_character_.end()) return it->second;
        return std::nullopt;
    }
    if (auto it = by_keysym_.find(stroke.sym); it != by_keysym_.end()) return it->second;
    return std::nullopt;
}

bool X11KeyboardSimulator::press(KeyCode code, bool down) {
    return XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) != 0;
}

bool X11KeyboardSimulator::set_mods(unsigned wanted) {
    for (const auto& [mask, code] : modifier_keys_) {
        const bool want = wanted & mask;
        const bool have = held_ & mask;
        if (want == have) continue;
        if (!press(code, want)) return false;
        held_ = want ? (held_ | mask) : (held_ & ~mask);
    }
    return true;
}

std::optional<std::string> X11KeyboardSimulator::wait_for_released_modifiers() {
    const auto deadline = Clock::now() + kModifierWait;
    for (;;) {
        XkbStateRec state;
        if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return "cannot read the keyboard state";
        if (state.base_mods == 0 && state.base_group == 0) return std::nullopt;
        if (Clock::now() >= deadline)
            return fmt::format("the modifier keys {} stayed pressed", modifier_names(state.base_mods));
        std::this_thread::sleep_for(kModifierPoll);
    }
}

platform::SendOutcome X11KeyboardSimulator::send(std::span<const platform::KeyEvent> events) {
    // The keystrokes: one per key-down of the plan. X carries whole characters, so the two code units
    // of a character beyond U+FFFF are typed as one keystroke of its keysym.
    std::vector<Stroke> strokes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const platform::KeyEvent& e = events[i];
        if (!e.down) {
            if (!strokes.empty()) ++strokes.back().events;
            continue;
        }
        const bool low_surrogate = e.kind == platform::KeyKind::Character && e.code_unit >= 0xDC00 &&
                                   e.code_unit <= 0xDFFF && !strokes.empty();
        if (low_surrogate) {
            ++strokes.back().events;
            continue;
        }
        switch (e.kind) {
            case platform::KeyKind::Enter:
                strokes.push_back({XK_Return, std::nullopt, 1});
                break;
            case platform::KeyKind::Tab:
                strokes.push_back({XK_Tab, std::nullopt, 1});
                break;
            case platform::KeyKind::Character:
                strokes.push_back({keysym_for(e.character), e.character, 1});
                break;
        }
    }

    std::unique_lock lock(pool_->mutex);
    if (auto held = wait_for_released_modifiers()) return {0, *held};
    if (!load_map()) return {0, "cannot read the keyboard map"};
    struct MapRelease {
        XkbDescPtr& xkb;
        ~MapRelease() {
            if (xkb) XkbFreeKeyboard(xkb, 0, True);
            xkb = nullptr;
        }
    } map_release{xkb_};

    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return {0, "cannot read the keyboard state"};
    group_ = state.locked_group;
    // Caps Lock (and any other lock but Num Lock) would change what the keys type: it is released for
    // the time of typing and locked again afterwards. Latched modifiers would shift the first key.
    const unsigned num_lock = XkbKeysymToModifiers(display_, XK_Num_Lock);
    kept_locks_ = state.locked_mods & num_lock;
    const unsigned unlocked = state.locked_mods & ~num_lock;
    index_map();

    // Check every stroke first: one that has no key and cannot get one fails before anything is typed.
    std::vector<std::optional<Placement>> placed(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        placed[i] = find(strokes[i]);
        if (!placed[i] && spares_.empty())
            return {0, fmt::format("the keyboard map has no key for keysym 0x{:x} and no spare key code",
                                   strokes[i].sym)};
    }

    if (unlocked) XkbLockModifiers(display_, XkbUseCoreKbd, unlocked, 0);
    if (state.latched_mods) XkbLatchModifiers(display_, XkbUseCoreKbd, state.latched_mods, 0);
    if (state.latched_group) XkbLatchGroup(display_, XkbUseCoreKbd, 0);

    std::size_t inserted = 0;
    std::string failure;
    bool used_spares = false;
    std::size_t next = 0;
    while (next < strokes.size() && failure.empty()) {
        // One batch: as many strokes as the spare codes allow, with every remap made before the first.
        using Slot = X11KeyPool::Slot;
        std::set<Slot> in_batch;
        std::set<KeyCode> remapped;
        Clock::time_point reuse_after{};
        std::vector<Placement> batch;
        std::size_t end = next;
        for (; end < strokes.size(); ++end) {
            if (placed[end]) {
                batch.push_back(*placed[end]);
                continue;
            }
            const KeySym sym = strokes[end].sym;
            std::optional<Slot> slot;
            for (const auto& [s, entry] : pool_->borrowed)
                if (entry.sym == sym) slot = s;
            if (!slot) {
                // A slot never used beats the one used longest ago; slots of this batch are taken.
                std::optional<Slot> oldest;
                const int levels = (pressable_ & ShiftMask) ? 2 : 1;
                for (int level = 0; level < levels && !slot; ++level) {
                    for (const KeyCode c : spares_) {
                        const Slot candidate{c, level};
                        if (in_batch.count(candidate)) continue;
                        auto it = pool_->borrowed.find(candidate);
                        if (it == pool_->borrowed.end()) {
                            slot = candidate;
                            break;
                        }
                        if (!oldest || it->second.last_used < pool_->borrowed[*oldest].last_used)
                            oldest = candidate;
                    }
                }
                if (!slot && oldest) {
                    slot = oldest;
                    reuse_after = std::max(reuse_after, pool_->borrowed[*oldest].last_used + kReuseGap);
                }
                if (!slot) break;  // every spare holds a keysym of this batch
                remapped.insert(slot->first);
                pool_->borrowed[*slot] = {sym, Clock::now()};
            }
            in_batch.insert(*slot);
            batch.push_back(
                Placement{slot->first, slot->second == 1 ? static_cast<unsigned>(ShiftMask) : 0u});
        }

        if (!remapped.empty()) {
            std::this_thread::sleep_until(reuse_after);
            for (const KeyCode code : remapped) {
                // The first level doubles as the Shift level while the latter is free.
                auto first = pool_->borrowed.find({code, 0});
                auto second = pool_->borrowed.find({code, 1});
                KeySym syms[2];
                syms[0] = first != pool_->borrowed.end() ? first->second.sym : second->second.sym;
                syms[1] = second != pool_->borrowed.end() ? second->second.sym : syms[0];
                XChangeKeyboardMapping(display_, code, 2, syms, 1);
            }
            XSync(display_, False);
            std::this_thread::sleep_for(kRemapSettle);
        }

        for (std::size_t i = next; i < end; ++i) {
            const Placement& p = batch[i - next];
            if (!set_mods(p.mods) || !press(p.code, true) || !press(p.code, false)) {
                failure = "the X server refused a key event";
                break;
            }
            inserted += strokes[i].events;
        }
        if (!set_mods(0) && failure.empty()) failure = "the X server refused a key event";
        XSync(display_, False);
        const auto now = Clock::now();
        for (const Slot& slot : in_batch) pool_->borrowed[slot].last_used = now;
        used_spares = used_spares || !in_batch.empty();
        next = end;
    }

    if (unlocked) XkbLockModifiers(display_, XkbUseCoreKbd, unlocked, unlocked);
    XSync(display_, False);
    if (used_spares) pool_->typing_finished();
    return {inserted, failure};
}

}  // namespace

std::function<std::unique_ptr<platform::KeyboardSimulator>()> x11_keyboard_factory(std::string display_name) {
    auto pool = std::make_shared<X11KeyPool>(std::move(display_name));
    return [pool]() -> std::unique_ptr<platform::KeyboardSimulator> {
        return std::make_unique<X11KeyboardSimulator>(pool);
    };
}

}  // namespace vocaria::linux_backend
