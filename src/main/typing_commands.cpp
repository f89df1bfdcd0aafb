#include "main/command_bodies.h"
#include "main/typing.h"

namespace vocaria::commands {

Result<std::string> type_text(CommandContext& c, const TypeTextArgs& a) {
    auto typed = simulate_typing(c.app.platform(), a.text);
    if (!typed) return std::move(typed).take_error();
    return answer_null();
}

}  // namespace vocaria::commands
