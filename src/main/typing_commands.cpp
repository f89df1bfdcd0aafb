/*
 * The type_text command types the page's text at once, without the 5 ms pause streamed tokens get.
 */
#include "main/command_bodies.h"
#include "main/typing.h"

namespace vocaria::commands {

Result<std::string> type_text(CommandContext& c, const TypeTextArgs& a) {
    VOCARIA_TRY(simulate_typing(c.app.platform(), a.text));
    return answer_null();
}

}  // namespace vocaria::commands
