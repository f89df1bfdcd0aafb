#include "main/command_bodies.h"
#include "main/typing.h"

namespace vocaria::commands {

Result<std::string> type_text(CommandContext& c) {
    auto typed = simulate_typing(c.app.platform(), c.args.text("text"));
    VOCARIA_TRY(std::move(typed));
    return answer_null();
}

}  // namespace vocaria::commands
