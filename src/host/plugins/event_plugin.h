#pragma once
// The "event" module: pages listen to application events and emit them.
//   listen   {event, target: {kind}}             -> the listener's id
//   unlisten {event, eventId}                    -> null
//   emit     {event, payload}                    -> null, to every page and native listener
//   emit_to  {target: {kind, label}, event, payload} -> null, to the pages of the window `label`

#include <string_view>

#include "host/ipc.h"

namespace vocaria::host {

// Event names are limited to letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

class EventPlugin : public Plugin {
  public:
    bool handle(App& app, std::string_view command, InvokeRequest& request,
                const Responder& responder) override;
};

}  // namespace vocaria::host
