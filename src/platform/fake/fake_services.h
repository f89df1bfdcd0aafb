#pragma once
// In-memory stand-ins for the desktop services behind the plugins: shortcuts that tests press by hand,
// a clipboard and a start-at-login flag that remember what was asked of them.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/global_shortcuts.h"

namespace vocaria::fake {

class FakeGlobalShortcuts : public platform::GlobalShortcuts {
  public:
    Result<void> grab(const platform::Accelerator& accelerator, Handler handler) override;
    void release(const platform::Accelerator& accelerator) override;

    // Delivers a key event of a grabbed combination; false when it is not grabbed.
    bool press(const platform::Accelerator& accelerator, platform::KeyTransition transition);
    std::vector<platform::Accelerator> grabbed() const;

    // Combinations another program holds: grabbing them fails with this text.
    std::vector<platform::Accelerator> taken_elsewhere;
    std::string taken_error = "the key combination is already taken by another program";

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<platform::Accelerator, Handler>> grabs_;
};

class FakeClipboard : public platform::Clipboard {
  public:
    Result<void> write_text(const std::string& text) override;
    std::optional<std::string> failure;
    std::optional<std::string> text;
};

class FakeAutostart : public platform::Autostart {
  public:
    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;
    std::optional<std::string> failure;
    bool enabled = false;
};

}  // namespace vocaria::fake
