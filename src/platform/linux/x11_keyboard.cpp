#include "platform/linux/x11_keyboard.h"

#include <poll.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/key_loans.h"
#include "platform/linux/x11_key_pool.h"

// X headers define macros (None, Bool, Status, ...) that collide with C++ names: they come last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace vocaria::linux_backend {

namespace {

using Clock = platform::LoanClock;
using platform::KeyLoans;
using platform::LoanRecord;
using platform::LoanSlot;
using namespace std::chrono_literals;

// Keystrokes sent between two looks at the keyboard map and the user's modifiers. Each look is made
// with the server grabbed, so no other program changes the map between it and these keystrokes.
constexpr std::size_t kBatch = 48;
// How far ahead of a batch free slots are lent in the same change of the map.
constexpr std::size_t kLookAhead = 2048;
// Fake releases do not undo a key the user physically holds, so typing waits for the user's modifiers
// to come up, however long they are held; only a key that never comes up ends the wait.
constexpr auto kModifierLimit = 60s;
constexpr auto kModifierPoll = 10ms;
// Some programs (Chromium) fetch a changed keyboard map a moment after the notice of the change and
// meanwhile translate keys with the map they had: the first keystroke on a newly lent code waits this
// long, with the server free, so they can fetch it.
constexpr auto kRemapSettle = 40ms;
// The longest wait for the server to report a batch's keystrokes processed (see await_processed).
constexpr auto kProcessedBound = 500ms;

std::string describe_display(const std::string& name) {
    const char* shown = XDisplayName(name.empty() ? nullptr : name.c_str());
    return shown && *shown ? shown : "";
}

std::chrono::milliseconds modifier_limit() {
    // Tests of a key that never comes up set a shorter bound.
    if (const char* text = std::getenv("VOCARIA_TYPING_MODIFIER_LIMIT_MS"); text && *text)
        return std::chrono::milliseconds(std::max(1L, std::strtol(text, nullptr, 10)));
    return kModifierLimit;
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
        free_map();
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
        if (!XkbQueryExtension(display_, &opcode, &xkb_event_, &error_base, &major, &minor))
            return make_error(
                "Cannot create the keyboard simulator: the X server has no XKEYBOARD extension");
        // Map and layout changes while typing: the rest is typed with the new map.
        const unsigned long map_events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, map_events | XkbStateNotifyMask,
                        map_events | XkbStateNotifyMask);
        // The user's modifiers are followed through the same events, so a batch needs no request of its
        // own to see them.
        const unsigned long state_details = XkbGroupLockMask | XkbModifierBaseMask | XkbGroupBaseMask;
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, state_details, state_details);
        watch_processed_keys();
        return ok();
    }

    platform::SendOutcome send(std::span<const platform::KeyEvent> events) override;

  private:
    bool load_map();
    void free_map() {
        if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
        xkb_ = nullptr;
    }
    void index_map();
    std::optional<Placement> place(KeyCode code, int level) const;
    std::optional<Placement> find(const Stroke& stroke) const;
    KeyCode modifier_key(KeySym sym, unsigned mask) const;
    bool press(KeyCode code, bool down);
    bool set_mods(unsigned wanted);
    bool drain_map_events();
    void watch_processed_keys();
    void await_processed();
    std::optional<std::string> wait_for_released_modifiers(unsigned base_mods);

    std::shared_ptr<X11KeyPool> pool_;
    Display* display_ = nullptr;
    int xkb_event_ = 0;
    int xi_opcode_ = -1;
    int xtest_keyboard_ = -1;    // the server's device of fake key events; -1: no wait for processing
    std::size_t sent_ = 0;       // key events sent
    std::size_t processed_ = 0;  // key events of the fake device the server reported processed
    bool map_changed_ = false;   // a change of the map seen while waiting, for the next drain
    XkbDescPtr xkb_ = nullptr;
    unsigned group_ = 0;                         // the group the user locked
    unsigned kept_locks_ = 0;                    // locked modifiers that stay (NumLock)
    unsigned pressable_ = 0;                     // modifiers we have keys for
    std::map<unsigned, KeyCode> modifier_keys_;  // one modifier bit -> its key
    std::unordered_map<char32_t, Placement> by_character_;
    std::unordered_map<KeySym, Placement> by_keysym_;
    std::vector<std::uint8_t> spares_;
    unsigned held_ = 0;  // modifiers we hold down right now
    // The pressed modifiers and group as the last state event told, once every key we sent is processed.
    unsigned base_mods_ = 0;
    int base_group_ = 0;
};

// Reads the map and the locked group as they are now.
bool X11KeyboardSimulator::load_map() {
    free_map();
    xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!xkb_) return false;
    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    group_ = state.locked_group;
    index_map();
    return true;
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
    // A lent code that no longer holds our keysyms belongs to a new keyboard map now: it is forgotten,
    // never restored.
    for (const std::uint8_t code : pool_->loans.codes()) {
        const auto syms = pool_->loans.keysyms_of(code);
        const bool valid =
            code >= xkb_->min_key_code && code <= xkb_->max_key_code && XkbKeyNumGroups(xkb_, code) > 0 &&
            XkbKeySymEntry(xkb_, code, 0, 0) == syms->first &&
            (XkbKeyGroupWidth(xkb_, code, 0) < 2 || XkbKeySymEntry(xkb_, code, 1, 0) == syms->second);
        if (!valid) pool_->loans.forget(code);
    }
    const std::set<std::uint8_t> lent = pool_->loans.codes();
    for (int c = xkb_->min_key_code; c <= xkb_->max_key_code; ++c) {
        const auto code = static_cast<KeyCode>(c);
        if (lent.count(code)) {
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
    if (XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) == 0) return false;
    ++sent_;
    return true;
}

// Raw key events of the fake keyboard device come back as the server processes the keystrokes; they are
// what await_processed waits for. Without the input extension (2.1 or later: raw events whatever the
// grabs) typing goes on without that wait.
void X11KeyboardSimulator::watch_processed_keys() {
    int event_base = 0, error_base = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event_base, &error_base) ||
        XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1))
        return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; devices && i < count; ++i) {
        const std::string_view name = devices[i].name ? devices[i].name : "";
        if (devices[i].use == XISlaveKeyboard && name.ends_with("XTEST keyboard"))
            xtest_keyboard_ = devices[i].deviceid;
    }
    if (devices) XIFreeDeviceInfo(devices);
    if (xtest_keyboard_ < 0) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
}

// Waits, with the server still grabbed, until the server has processed every keystroke sent so far.
// Fake key events wait in the server's input queue: without this a keyboard map that another program
// loads right after the grab is released could reach a receiver ahead of them, and the receiver would
// read them with that map. Past the bound (the reports do not come) typing goes on without the wait.
void X11KeyboardSimulator::await_processed() {
    if (xtest_keyboard_ < 0) return;
    const auto deadline = Clock::now() + kProcessedBound;
    XFlush(display_);
    while (processed_ < sent_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            xtest_keyboard_ = -1;
            return;
        }
        if (XPending(display_) == 0) {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left));
            continue;
        }
        map_changed_ = drain_map_events() || map_changed_;
    }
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

// Takes the events that arrived, counting the fake keyboard's processed keystrokes; answers whether one
// says that the keyboard map or the locked group changed (or did while await_processed took them).
bool X11KeyboardSimulator::drain_map_events() {
    bool changed = std::exchange(map_changed_, false);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
            if (XGetEventData(display_, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                if ((event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease) &&
                    raw->sourceid == xtest_keyboard_)
                    ++processed_;
                XFreeEventData(display_, &event.xcookie);
            }
        } else if (event.type == MappingNotify) {
            changed = changed || event.xmapping.request != MappingPointer;
        } else if (event.type == xkb_event_) {
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) changed = true;
            if (xkb.any.xkb_type == XkbStateNotify) {
                if (xkb.state.changed & XkbGroupLockMask) changed = true;
                base_mods_ = xkb.state.base_mods;
                base_group_ = xkb.state.base_group;
            }
        }
    }
    return changed;
}

std::optional<std::string> X11KeyboardSimulator::wait_for_released_modifiers(unsigned base_mods) {
    const auto limit = modifier_limit();
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (pool_->ending) return "the program is ending";
        if (Clock::now() >= deadline)
            return fmt::format("the modifier keys {} stayed pressed for {} s", modifier_names(base_mods),
                               std::chrono::duration_cast<std::chrono::seconds>(limit).count());
        std::this_thread::sleep_for(kModifierPoll);
        XkbStateRec state;
        if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return "cannot read the keyboard state";
        if (state.base_mods == 0 && state.base_group == 0) return std::nullopt;
        base_mods = state.base_mods;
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
    KeyLoans& loans = pool_->loans;
    struct Grab {
        Display* display;
        bool held = false;
        void take() {
            if (!held) XGrabServer(display);
            held = true;
        }
        void release() {
            if (held) XUngrabServer(display);
            held = false;
            XFlush(display);
        }
        ~Grab() { release(); }
    } grab{display_};

    grab.take();
    XSync(display_, False);
    pool_->recover_once(display_);
    drain_map_events();
    if (!load_map()) return {0, "cannot read the keyboard map"};
    // Check every stroke first: one that has no key and cannot get one fails before anything is typed.
    for (const Stroke& stroke : strokes)
        if (!find(stroke) && spares_.empty())
            return {0, fmt::format("the keyboard map has no key for keysym 0x{:x} and no spare key code",
                                   stroke.sym)};

    XkbStateRec state;
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return {0, "cannot read the keyboard state"};
    base_mods_ = state.base_mods;
    base_group_ = state.base_group;
    // Caps Lock (and any other lock but Num Lock) would change what the keys type: it is released for
    // the time of typing and locked again afterwards. Latched modifiers would shift the first key.
    const unsigned num_lock = XkbKeysymToModifiers(display_, XK_Num_Lock);
    kept_locks_ = state.locked_mods & num_lock;
    const unsigned unlocked = state.locked_mods & ~num_lock;
    if (unlocked) XkbLockModifiers(display_, XkbUseCoreKbd, unlocked, 0);
    if (state.latched_mods) XkbLatchModifiers(display_, XkbUseCoreKbd, state.latched_mods, 0);
    if (state.latched_group) XkbLatchGroup(display_, XkbUseCoreKbd, 0);
    if (unlocked) index_map();  // Caps Lock may have selected levels of its own

    std::size_t inserted = 0;
    std::string failure;
    bool lent_any = false;
    std::set<LoanSlot> typed_slots;  // typed on, not yet known to be taken by the server
    const auto stamp_typed = [&] {
        const auto now = Clock::now();
        for (const LoanSlot& slot : typed_slots) loans.typed(slot, now);
        typed_slots.clear();
    };
    std::size_t next = 0;
    while (next < strokes.size() && failure.empty()) {
        if (pool_->ending) {
            failure = "the program is ending";
            break;
        }
        // A fresh look, with the server grabbed: the map, the locked group and the user's modifiers as
        // they are for the keystrokes that follow.
        grab.take();
        XSync(display_, False);
        stamp_typed();
        if (drain_map_events() && !load_map()) {
            failure = "cannot read the keyboard map";
            break;
        }
        if (base_mods_ != 0 || base_group_ != 0) {
            grab.release();
            if (auto held = wait_for_released_modifiers(base_mods_)) failure = *held;
            base_mods_ = 0;
            base_group_ = 0;
            continue;
        }

        // This batch: keys of the map, and lent slots that are ready now.
        const int levels = (pressable_ & ShiftMask) ? 2 : 1;
        std::set<LoanSlot> busy;
        std::set<std::uint8_t> remapped;
        std::vector<Placement> batch;
        std::optional<Clock::time_point> wait_until;
        const auto now = Clock::now();
        std::size_t end = next;
        for (; end < strokes.size() && batch.size() < kBatch; ++end) {
            if (const auto placed = find(strokes[end])) {
                batch.push_back(*placed);
                continue;
            }
            const auto choice =
                loans.choose(static_cast<std::uint32_t>(strokes[end].sym), spares_, levels, busy);
            if (!choice) break;  // every slot holds a keysym of this batch
            if (choice->ready_at > now) {
                wait_until = choice->ready_at;
                break;
            }
            if (choice->remap) {
                loans.lend(choice->slot, static_cast<std::uint32_t>(strokes[end].sym), now);
                remapped.insert(choice->slot.code);
            }
            busy.insert(choice->slot);
            batch.push_back(Placement{choice->slot.code,
                                      choice->slot.level == 1 ? static_cast<unsigned>(ShiftMask) : 0u});
        }
        if (batch.empty()) {
            if (!wait_until) {
                failure = fmt::format("no spare key code is left for keysym 0x{:x}", strokes[next].sym);
                break;
            }
            // Every slot was typed on too recently to take another keysym: wait until the oldest may.
            grab.release();
            lock.unlock();
            std::this_thread::sleep_until(*wait_until);
            lock.lock();
            continue;
        }

        if (!remapped.empty()) {
            // The wait for programs to fetch the map is paid once for as much of the text as the free
            // slots cover: keysyms further on get free slots now too (never one that is lent already).
            for (std::size_t i = end; i < strokes.size() && i < end + kLookAhead; ++i) {
                if (find(strokes[i])) continue;
                const auto sym = static_cast<std::uint32_t>(strokes[i].sym);
                const auto choice = loans.choose(sym, spares_, levels, busy);
                if (!choice || (choice->remap && choice->ready_at != Clock::time_point{})) break;
                if (!choice->remap) continue;
                loans.lend(choice->slot, sym, now);
                remapped.insert(choice->slot.code);
                busy.insert(choice->slot);
            }
            const auto write_loans = [&] {
                for (const std::uint8_t code : remapped) {
                    const auto syms = loans.keysyms_of(code);
                    KeySym written[2] = {syms->first, syms->second};
                    XChangeKeyboardMapping(display_, code, 2, written, 1);
                }
            };
            write_loans();
            pool_->publish(display_);
            XSync(display_, False);
            // The notices of our own change: with the server grabbed no other program changed the map.
            // Lent slots are pressed by their code and level, so the map need not be read again.
            drain_map_events();
            lent_any = true;
            grab.release();
            std::this_thread::sleep_for(kRemapSettle);
            grab.take();
            XSync(display_, False);
            // Another change of the map, or a modifier pressed, meanwhile: this batch is planned again
            // (the codes just lent keep their keysyms and are found as they are).
            if (drain_map_events()) {
                if (!load_map()) {
                    failure = "cannot read the keyboard map";
                    break;
                }
                continue;
            }
            if (base_mods_ != 0 || base_group_ != 0) continue;
            // An Xlib program reads the keyboard map at its first key lookup and only then asks for
            // notices of changes: a change between the two never reaches it, and it types nothing for
            // the lent codes. Writing the same keysyms once more, now, sends every program that began
            // listening during the pause a notice ahead of the keystrokes; to the others it is a
            // refetch of what they already have.
            write_loans();
            XSync(display_, False);
            drain_map_events();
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
        await_processed();
        // The hold of these slots counts from the moment the server has taken their keystrokes: the
        // next round trip, at the next batch or the end.
        typed_slots.insert(busy.begin(), busy.end());
        grab.release();
        next = end;
    }

    if (unlocked) XkbLockModifiers(display_, XkbUseCoreKbd, unlocked, unlocked);
    grab.release();
    XSync(display_, False);
    stamp_typed();
    if (lent_any || !loans.empty()) pool_->wake();
    return {inserted, failure};
}

}  // namespace

std::function<std::unique_ptr<platform::KeyboardSimulator>()> x11_keyboard_factory(std::string display_name) {
    auto pool = pool_for(display_name);
    return [pool]() -> std::unique_ptr<platform::KeyboardSimulator> {
        return std::make_unique<X11KeyboardSimulator>(pool);
    };
}

}  // namespace vocaria::linux_backend
