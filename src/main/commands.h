#pragma once
// The IPC command table of the native side: every command's name, its arguments in the order they are
// read and checked, and whether it runs in place or on the async runtime.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/app.h"
#include "host/ipc.h"
#include "host/json.h"
#include "host/result.h"
#include "main/app_state.h"

namespace vocaria {

enum class ArgKind {
    App,           // the application handle, supplied by the framework
    State,         // the managed AppState, supplied by the framework
    Text,          // a JSON string
    OptionalText,  // a JSON string, or null / absent
    Number,        // any JSON number, as a 64-bit float
    Boolean,
    Int32,  // an integer without fraction or exponent, in the 32-bit range
    Bytes,  // an array of integers 0..255
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The bytes of a Bytes argument. A recording arrives as one binary value in the request's tree, which
// this keeps alive and reads in place rather than copying a megabyte; an array of numbers (a value built
// in code, or a request read without binary values) is gathered into bytes of its own.
class ByteArg {
  public:
    ByteArg() = default;
    explicit ByteArg(json::Value binary) : in_tree_(std::move(binary)) {}
    explicit ByteArg(std::vector<std::uint8_t> bytes) : own_(std::move(bytes)) {}
    std::span<const std::uint8_t> bytes() const {
        return in_tree_ ? in_tree_->binary() : std::span<const std::uint8_t>(own_);
    }

  private:
    std::optional<json::Value> in_tree_;
    std::vector<std::uint8_t> own_;
};

// One argument once read: nothing for App and State, else the value its kind reads into.
using ArgValue = std::variant<std::monostate, std::string, std::optional<std::string>, double, bool,
                              std::int32_t, ByteArg>;

// The arguments of one request once read, one value for each of its command's ArgSpecs, in their order.
using Args = std::vector<ArgValue>;

struct CommandContext {
    host::App& app;
    std::shared_ptr<AppState> state;  // null only for commands that do not read `state`
    // Where the caller takes a byte-vector answer as its bytes (see answer_bytes); null: as JSON text.
    std::optional<std::vector<std::uint8_t>>* bytes_answer = nullptr;
    // The request's responder. A body that hands its work elsewhere keeps a copy, sets `deferred` and
    // answers through it later; what it returns is then not used.
    const host::Responder* responder = nullptr;
    bool deferred = false;
    std::string_view window;  // the label of the window whose page sent the request
};

// Runs a command's body on the arguments read for it. Made by the command table from the body itself
// (see command_binding.h); it answers the JSON text of the result, or the error text.
using CommandInvoke = Result<std::string> (*)(CommandContext& context, Args& args);

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    bool asynchronous;
    CommandInvoke invoke;
};

const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Reads the arguments of `spec` from the request, in the table's order; the first that cannot be read
// gives the rejection text.
Result<Args> read_args(const CommandSpec& spec, host::App& app, const host::InvokeRequest& request,
                       std::shared_ptr<AppState>& state);

// The handler of the pages' application commands: false when no command has the request's name.
bool dispatch_command(host::App& app, host::InvokeRequest& request, const host::Responder& responder);

// Answer forms.
inline std::string answer_null() {
    return "null";
}
inline std::string answer_bool(bool value) {
    return value ? "true" : "false";
}
std::string answer_text(std::string_view text);
std::string answer_optional_text(const std::optional<std::string>& text);
std::string answer_bytes(std::span<const std::uint8_t> bytes);
// A body's byte-vector answer: left as bytes in the context's slot when the caller keeps one (the text
// answered is then empty and not used), else written as JSON text.
std::string answer_bytes(CommandContext& context, std::vector<std::uint8_t> bytes);

}  // namespace vocaria
