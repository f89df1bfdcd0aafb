#pragma once
// "plugin:global-shortcut|...": system-wide shortcuts registered by a page, whose presses and releases
// go back to the page over the ordered channel it passed.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/ipc.h"
#include "platform/global_shortcuts.h"

namespace vocaria::plugins {

class GlobalShortcutPlugin : public host::Plugin, public std::enable_shared_from_this<GlobalShortcutPlugin> {
  public:
    bool handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                const host::Responder& responder) override;

  private:
    struct Registration {
        std::uint64_t id;
        std::string shortcut;  // the text the page gave
        platform::Accelerator accelerator;
        std::string window;
        std::uint64_t channel;
        bool held = false;
    };

    void do_register(host::App& app, const host::InvokeRequest& request, const host::Responder& responder);
    void do_unregister(host::App& app, const host::InvokeRequest& request, const host::Responder& responder);
    void do_unregister_all(host::App& app, const host::Responder& responder);
    void do_is_registered(const host::InvokeRequest& request, const host::Responder& responder);
    void on_key(host::App& app, const std::string& key, platform::KeyTransition transition);

    std::mutex mutex_;
    std::map<std::string, Registration> registrations_;  // by canonical accelerator text
    std::uint64_t next_id_ = 1;
};

}  // namespace vocaria::plugins
