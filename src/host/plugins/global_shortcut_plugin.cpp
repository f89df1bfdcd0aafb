#include "host/plugins/global_shortcut_plugin.h"

#include <fmt/format.h>

#include <vector>

#include "host/app.h"
#include "host/plugins/accelerator.h"
#include "host/plugins/plugin_args.h"
#include "platform/platform.h"

namespace vocaria::plugins {

namespace {
constexpr const char* kUnavailable = "global shortcuts are not available on this system";
}

bool GlobalShortcutPlugin::handle(host::App& app, std::string_view command, host::InvokeRequest& request,
                                  const host::Responder& responder) {
    // Key grabs belong to the event-loop thread; when the request already runs there this is immediate.
    auto self = shared_from_this();
    if (command == "register") {
        app.run_on_main_thread(
            [self, &app, request, responder] { self->do_register(app, request, responder); });
    } else if (command == "unregister") {
        app.run_on_main_thread(
            [self, &app, request, responder] { self->do_unregister(app, request, responder); });
    } else if (command == "unregister_all") {
        app.run_on_main_thread([self, &app, responder] { self->do_unregister_all(app, responder); });
    } else if (command == "is_registered") {
        do_is_registered(request, responder);
    } else {
        return false;
    }
    return true;
}

void GlobalShortcutPlugin::do_register(host::App& app, const host::InvokeRequest& request,
                                       const host::Responder& responder) {
    PluginArgs args("register", request);
    auto shortcuts = args.text_list("shortcuts");
    if (!shortcuts) return responder.reject(shortcuts.error());
    auto channel = args.channel("handler");
    if (!channel) return responder.reject(channel.error());
    auto backend = app.platform().shortcuts;
    if (!backend) return responder.reject(kUnavailable);

    // Parse every text before taking any key, so a bad one leaves nothing half registered.
    std::vector<std::pair<std::string, platform::Accelerator>> parsed;
    for (const auto& text : shortcuts.value()) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator) return responder.reject(accelerator.error());
        parsed.emplace_back(text, std::move(accelerator).value());
    }

    std::vector<std::string> taken;
    auto undo = [&] {
        std::lock_guard lock(mutex_);
        for (const auto& key : taken) {
            backend->release(registrations_.at(key).accelerator);
            registrations_.erase(key);
        }
    };
    for (const auto& [text, accelerator] : parsed) {
        const std::string key = accelerator_text(accelerator);
        bool exists = false;
        {
            std::lock_guard lock(mutex_);
            exists = registrations_.count(key) > 0;
        }
        if (exists) {
            undo();
            return responder.reject(fmt::format("the shortcut \"{}\" is already registered", text));
        }
        std::weak_ptr<GlobalShortcutPlugin> weak = weak_from_this();
        auto grabbed = backend->grab(accelerator, [weak, &app, key](platform::KeyTransition transition) {
            if (auto self = weak.lock()) self->on_key(app, key, transition);
        });
        if (!grabbed) {
            undo();
            return responder.reject(
                fmt::format("failed to register the shortcut \"{}\": {}", text, grabbed.error()));
        }
        std::lock_guard lock(mutex_);
        registrations_[key] = Registration{next_id_++, text, accelerator, request.window, channel.value()};
        taken.push_back(key);
    }
    responder.resolve(json::Json());
}

void GlobalShortcutPlugin::do_unregister(host::App& app, const host::InvokeRequest& request,
                                         const host::Responder& responder) {
    PluginArgs args("unregister", request);
    auto shortcuts = args.text_list("shortcuts");
    if (!shortcuts) return responder.reject(shortcuts.error());
    std::vector<platform::Accelerator> accelerators;
    for (const auto& text : shortcuts.value()) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator) return responder.reject(accelerator.error());
        accelerators.push_back(std::move(accelerator).value());
    }
    auto backend = app.platform().shortcuts;
    for (const auto& accelerator : accelerators) {
        std::lock_guard lock(mutex_);
        auto it = registrations_.find(accelerator_text(accelerator));
        if (it == registrations_.end()) continue;  // not registered: nothing to give back
        if (backend) backend->release(it->second.accelerator);
        registrations_.erase(it);
    }
    responder.resolve(json::Json());
}

void GlobalShortcutPlugin::do_unregister_all(host::App& app, const host::Responder& responder) {
    auto backend = app.platform().shortcuts;
    std::map<std::string, Registration> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(registrations_);
    }
    if (backend)
        for (const auto& [key, registration] : all) backend->release(registration.accelerator);
    responder.resolve(json::Json());
}

void GlobalShortcutPlugin::do_is_registered(const host::InvokeRequest& request,
                                            const host::Responder& responder) {
    PluginArgs args("is_registered", request);
    auto shortcut = args.text("shortcut");
    if (!shortcut) return responder.reject(shortcut.error());
    auto accelerator = parse_accelerator(shortcut.value());
    if (!accelerator) return responder.reject(accelerator.error());
    std::lock_guard lock(mutex_);
    responder.resolve(json::Json(registrations_.count(accelerator_text(accelerator.value())) > 0));
}

void GlobalShortcutPlugin::on_key(host::App& app, const std::string& key,
                                  platform::KeyTransition transition) {
    std::string window;
    std::uint64_t channel = 0;
    json::Json message;
    {
        std::lock_guard lock(mutex_);
        auto it = registrations_.find(key);
        if (it == registrations_.end()) return;
        Registration& r = it->second;
        // A held key repeats its press; one hold is one "Pressed" and one "Released".
        const bool down = transition == platform::KeyTransition::Down;
        if (down == r.held) return;
        r.held = down;
        window = r.window;
        channel = r.channel;
        message = {{"id", r.id}, {"shortcut", r.shortcut}, {"state", down ? "Pressed" : "Released"}};
    }
    (void)app.send_channel_message(window, channel, message);
}

}  // namespace vocaria::plugins
