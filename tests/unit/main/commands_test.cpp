#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "main/command_bodies.h"
#include "test_app.h"

namespace vocaria {
namespace {

using testing::TestApp;

TEST(CommandTable, HasEveryCommandOnceAndOnlyThreeAreAsynchronous) {
    std::set<std::string_view> names;
    std::set<std::string_view> asynchronous;
    for (const auto& spec : command_table()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        if (spec.asynchronous) asynchronous.insert(spec.name);
    }
    EXPECT_EQ(names.size(), 32u);
    EXPECT_EQ(asynchronous, (std::set<std::string_view>{"transcribe", "transcribe_stream", "type_text"}));
}

const char* kind_name(ArgKind kind) {
    switch (kind) {
        case ArgKind::App:
            return "App";
        case ArgKind::State:
            return "State";
        case ArgKind::Text:
            return "Text";
        case ArgKind::OptionalText:
            return "OptionalText";
        case ArgKind::Number:
            return "Number";
        case ArgKind::Boolean:
            return "Boolean";
        case ArgKind::Int32:
            return "Int32";
        case ArgKind::Bytes:
            return "Bytes";
    }
    return "?";
}

// The refusal texts name the first argument that cannot be read, so each command's keys, their order and
// their kinds are part of what the pages see.
TEST(CommandTable, ListsEveryCommandsArgumentsInTheirReadingOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"set_api_url", "state:State url:Text"},
        {"set_auth_token", "state:State token:OptionalText"},
        {"get_auth_token", "state:State"},
        {"store_token", "token:Text"},
        {"get_stored_token", ""},
        {"delete_stored_token", ""},
        {"get_platform", ""},
        {"is_recording", "state:State"},
        {"start_recording", "app:App state:State"},
        {"stop_recording", "app:App state:State"},
        {"restart_app", "app:App"},
        {"start_hotkey", "app:App shortcut:Text"},
        {"stop_hotkey", ""},
        {"update_hotkey", "shortcut:Text"},
        {"start_shortcut_capture", "app:App"},
        {"stop_shortcut_capture", ""},
        {"get_indicator_theme", "state:State"},
        {"set_indicator_theme", "app:App state:State theme:Text"},
        {"reposition_overlay", "app:App"},
        {"resize_overlay", "app:App width:Number height:Number"},
        {"show_overlay", "app:App"},
        {"show_main_window", "app:App"},
        {"set_overlay_clickthrough", "app:App enabled:Boolean"},
        {"open_overlay_url", "app:App url:Text"},
        {"get_fn_usage_type", ""},
        {"set_fn_usage_type", "value:Int32"},
        {"open_keyboard_settings", ""},
        {"open_accessibility_settings", ""},
        {"check_accessibility_permission", ""},
        {"transcribe",
         "app:App state:State audioData:Bytes language:OptionalText enhancementLevel:OptionalText"},
        {"transcribe_stream",
         "app:App state:State audioData:Bytes language:OptionalText enhancementLevel:OptionalText "
         "typeDirect:Boolean"},
        {"type_text", "text:Text"},
    };
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& spec : command_table()) {
        std::string args;
        for (const ArgSpec& arg : spec.args)
            args += (args.empty() ? "" : " ") + std::string(arg.key) + ":" + kind_name(arg.kind);
        listed.emplace_back(spec.name, args);
    }
    EXPECT_EQ(listed, expected);
}

struct ArgCase {
    const char* command;
    const char* args;
    bool ok;
    const char* text;  // the answer's JSON text, or the rejection
};

void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << c.command << " " << c.args;
}

class CommandArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CommandArguments, AreReadInOrderWithExactRejections) {
    TestApp t;
    const auto& c = GetParam();
    auto answer = t.invoke(c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << answer.text;
    EXPECT_EQ(answer.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandArguments,
    ::testing::Values(
        ArgCase{"Get_Platform", "{}", false, "Command Get_Platform not found"},
        ArgCase{"get_platform", "{}", true, "\"linux\""},
        ArgCase{"set_fn_usage_type", R"({"value":0})", true, "null"},
        ArgCase{"set_fn_usage_type", R"({"value":-2147483648})", true, "null"},
        ArgCase{"set_fn_usage_type", R"({"value":1.5})", false,
                "invalid args `value` for command `set_fn_usage_type`: invalid type: floating point `1.5`, "
                "expected i32"},
        ArgCase{"set_fn_usage_type", R"({"value":2147483648})", false,
                "invalid args `value` for command `set_fn_usage_type`: invalid value: integer `2147483648`, "
                "expected i32"},
        ArgCase{"set_fn_usage_type", R"({"value":-2147483649})", false,
                "invalid args `value` for command `set_fn_usage_type`: invalid value: integer `-2147483649`, "
                "expected i32"},
        ArgCase{"set_fn_usage_type", R"({"value":1e2})", false,
                "invalid args `value` for command `set_fn_usage_type`: invalid type: floating point `100.0`, "
                "expected i32"},
        ArgCase{
            "set_fn_usage_type", R"({"value":"0"})", false,
            "invalid args `value` for command `set_fn_usage_type`: invalid type: string \"0\", expected i32"},
        ArgCase{"set_fn_usage_type", "{}", false,
                "invalid args `value` for command `set_fn_usage_type`: command set_fn_usage_type missing "
                "required key value"},
        ArgCase{"start_hotkey", R"({"shortcut":"fn"})", true, "null"},
        ArgCase{"start_hotkey", "{}", false,
                "invalid args `shortcut` for command `start_hotkey`: command start_hotkey missing required "
                "key shortcut"},
        ArgCase{"update_hotkey", R"({"shortcut":null})", false,
                "invalid args `shortcut` for command `update_hotkey`: invalid type: null, expected a string"},
        ArgCase{"is_recording", R"({"app":1,"state":"x"})", true, "false"},
        ArgCase{"set_auth_token", R"({"token":5})", false,
                "invalid args `token` for command `set_auth_token`: invalid type: integer `5`, expected a "
                "string"},
        ArgCase{
            "resize_overlay", R"({"width":"146","height":30})", false,
            "invalid args `width` for command `resize_overlay`: invalid type: string \"146\", expected f64"},
        ArgCase{"resize_overlay", R"({"height":30})", false,
                "invalid args `width` for command `resize_overlay`: command resize_overlay missing required "
                "key width"},
        ArgCase{"set_overlay_clickthrough", R"({"enabled":1})", false,
                "invalid args `enabled` for command `set_overlay_clickthrough`: invalid type: integer `1`, "
                "expected a boolean"},
        // Arguments are checked in the table's order: audioData comes before typeDirect.
        ArgCase{"transcribe_stream", R"({"audioData":[1,256],"typeDirect":"no"})", false,
                "invalid args `audioData` for command `transcribe_stream`: invalid value: integer `256`, "
                "expected u8"},
        ArgCase{"transcribe_stream", R"({"audioData":[1,"a"]})", false,
                "invalid args `audioData` for command `transcribe_stream`: invalid type: string \"a\", "
                "expected u8"},
        ArgCase{"transcribe_stream", R"({"audioData":"AAEC"})", false,
                "invalid args `audioData` for command `transcribe_stream`: invalid type: string \"AAEC\", "
                "expected a sequence"},
        ArgCase{"transcribe_stream", R"({"audioData":[1,2],"language":7})", false,
                "invalid args `language` for command `transcribe_stream`: invalid type: integer `7`, "
                "expected a string"},
        ArgCase{"transcribe_stream", R"({"audioData":[1,2]})", false,
                "invalid args `typeDirect` for command `transcribe_stream`: command transcribe_stream "
                "missing required key typeDirect"},
        ArgCase{"type_text", R"({"text":["a"]})", false,
                "invalid args `text` for command `type_text`: invalid type: sequence, expected a string"},
        ArgCase{"get_fn_usage_type", "{}", true, "-1"},
        ArgCase{"check_accessibility_permission", "{}", true, "true"},
        ArgCase{"stop_hotkey", R"({"anything":1})", true, "null"}));

TEST(CommandArguments, BytesPayloadIsRejectedForJsonKeys) {
    TestApp t;
    host::InvokeRequest request;
    request.command = "store_token";
    request.bytes_payload = true;
    auto answer = t.invoke(std::move(request));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text,
              "invalid args `token` for command `store_token`: command store_token expected a value for key "
              "token but "
              "the IPC call used a bytes payload");
}

TEST(CommandArguments, StateThatIsNotManagedIsRejectedWithTheFrameworkText) {
    fake::FakeApp app;  // no AppState registered
    host::InvokeRequest request;
    request.command = "is_recording";
    std::optional<std::string> rejection;
    dispatch_command(app, request, host::Responder([&](bool ok, std::string text) {
                         if (!ok) rejection = text;
                     }));
    EXPECT_EQ(rejection,
              "state not managed for field `state` on command `is_recording`. You must call `.manage()` "
              "before using this command");
}

TEST(CommandArguments, ByteVectorAcceptsBinaryAndPlainArrays) {
    fake::FakeApp app;
    const CommandSpec* spec = find_command("type_text");
    ASSERT_NE(spec, nullptr);
    CommandSpec bytes_spec{"bytes", {{"audioData", ArgKind::Bytes}}, false, nullptr};
    std::shared_ptr<AppState> state;
    for (bool binary : {true, false}) {
        std::optional<Result<Args>> args;
        {
            host::InvokeRequest request;
            request.args = *json::parse(R"({"audioData":[102,76,97,67]})", {.bytes_as_binary = binary});
            args.emplace(read_args(bytes_spec, app, request, state));
            ASSERT_TRUE(args->ok()) << args->error();
            // A binary value is read where the request's tree holds it, not copied.
            const std::uint8_t* in_tree = binary ? request.args["audioData"].binary().data() : nullptr;
            EXPECT_EQ(binary ? std::get<ByteArg>((*args)->at(0)).bytes().data() : nullptr, in_tree);
        }
        // The arguments outlive the request they were read from (an asynchronous body runs later).
        const auto bytes = std::get<ByteArg>((*args)->at(0)).bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                  (std::vector<std::uint8_t>{102, 76, 97, 67}));
    }
}

TEST(SimpleCommands, IndicatorThemeIsStoredUncheckedAndBroadcastEveryTime) {
    TestApp t;
    EXPECT_EQ(t.invoke("get_indicator_theme").text, "\"system\"");
    EXPECT_EQ(t.invoke("set_indicator_theme", R"({"theme":"purple"})").text, "null");
    EXPECT_EQ(t.invoke("set_indicator_theme", R"({"theme":"purple"})").text, "null");
    EXPECT_EQ(t.invoke("set_indicator_theme", R"({"theme":""})").text, "null");
    EXPECT_EQ(t.invoke("get_indicator_theme").text, "\"\"");
    auto events = t.app.emitted();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "overlay:theme");
    EXPECT_EQ(events[0].second, json::Json("purple"));
    EXPECT_EQ(events[2].second, json::Json(""));
}

TEST(SimpleCommands, ShowMainWindowShowsThenFocusesAndToleratesNoWindow) {
    TestApp t;
    EXPECT_EQ(t.invoke("show_main_window").text, "null");  // no window: no error
    t.app.add_window({.label = "main", .visible = false});
    EXPECT_EQ(t.invoke("show_main_window").text, "null");
    EXPECT_EQ(t.app.fake_window("main")->requests(), (std::vector<std::string>{"show", "focus"}));
    t.app.fake_window("main")->request_failure = "gone";
    EXPECT_EQ(t.invoke("show_main_window").text, "null");  // failures are ignored
}

TEST(SimpleCommands, IsRecordingReadsTheFlag) {
    TestApp t;
    EXPECT_EQ(t.invoke("is_recording").text, "false");
    t.state->recording_flag.set(true);
    EXPECT_EQ(t.invoke("is_recording").text, "true");
}

TEST(SimpleCommands, RestartStartsTheSameExecutableWithoutArgumentsThenExits) {
    TestApp t;
    t.process->exe = "/opt/vocaria/vocaria";
    EXPECT_EQ(t.invoke("restart_app").text, "null");
    ASSERT_EQ(t.process->spawned.size(), 1u);
    EXPECT_EQ(t.process->spawned[0].first, "/opt/vocaria/vocaria");
    EXPECT_TRUE(t.process->spawned[0].second.empty());
    EXPECT_EQ(t.app.exit_code(), 0);
}

TEST(SimpleCommandsDeathTest, RestartThatCannotStartIsFatal) {
    EXPECT_DEATH(
        {
            TestApp t;
            t.process->spawn_failure = "No such file";
            (void)t.invoke("restart_app");
        },
        "failed to restart app");
}

}  // namespace
}  // namespace vocaria
