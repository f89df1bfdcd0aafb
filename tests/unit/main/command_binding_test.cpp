#include "main/command_binding.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/json.h"
#include "platform/fake/fake_app.h"

namespace vocaria {
namespace {

using namespace binding;

struct EveryKind {
    std::string text;
    std::optional<std::string> maybe;
    double number = 0;
    bool flag = false;
    std::int32_t count = 0;
    ByteArg bytes;
};

// Answers what it was given, so a test can see each member got the argument its row names.
Result<std::string> echo(CommandContext& c, const EveryKind& a) {
    const auto bytes = a.bytes.bytes();
    return fmt::format("{}|{}|{}|{}|{}|{}|state:{}", a.text, a.maybe.value_or("none"), a.number, a.flag,
                       a.count, json::write_byte_array(bytes), c.state != nullptr);
}

Result<std::string> nothing(CommandContext&) {
    return std::string("done");
}

// The members are listed in another order than the struct declares them: the row orders the reads.
const CommandSpec& echo_spec() {
    static const CommandSpec spec = command<echo>(
        "echo", with_app, field<&EveryKind::count>("count"), with_state, field<&EveryKind::text>("text"),
        field<&EveryKind::maybe>("maybe"), field<&EveryKind::number>("number"),
        field<&EveryKind::flag>("flag"), field<&EveryKind::bytes>("bytes"));
    return spec;
}

struct Outcome {
    bool ok;
    std::string text;
};

Outcome run(const CommandSpec& spec, host::App& app, const std::string& args_json) {
    host::InvokeRequest request;
    request.command = std::string(spec.name);
    request.args = *json::parse(args_json, {.bytes_as_binary = true});
    std::shared_ptr<AppState> state;
    auto args = read_args(spec, app, request, state);
    if (!args) return {false, args.error()};
    CommandContext context{app, std::move(state), nullptr, nullptr, false, ""};
    auto answer = spec.invoke(context, args.value());
    return answer ? Outcome{true, answer.value()} : Outcome{false, answer.error()};
}

TEST(CommandBinding, TheRowListsKeysAndKindsInItsOwnOrder) {
    using K = ArgKind;
    std::vector<std::pair<std::string_view, ArgKind>> listed;
    for (const ArgSpec& arg : echo_spec().args) listed.emplace_back(arg.key, arg.kind);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string_view, ArgKind>>{{"app", K::App},
                                                                         {"count", K::Int32},
                                                                         {"state", K::State},
                                                                         {"text", K::Text},
                                                                         {"maybe", K::OptionalText},
                                                                         {"number", K::Number},
                                                                         {"flag", K::Boolean},
                                                                         {"bytes", K::Bytes}}));
    EXPECT_FALSE(echo_spec().asynchronous);
    EXPECT_TRUE(async_command<nothing>("later").asynchronous);
}

TEST(CommandBinding, EachMemberGetsTheArgumentItsRowNames) {
    fake::FakeApp app;
    app.state().manage(std::make_shared<AppState>());
    const Outcome read =
        run(echo_spec(), app,
            R"({"text":"hi","maybe":"so","number":2.5,"flag":true,"count":-7,"bytes":[1,2,255],"extra":0})");
    EXPECT_TRUE(read.ok) << read.text;
    EXPECT_EQ(read.text, "hi|so|2.5|true|-7|[1,2,255]|state:true");
    const Outcome absent =
        run(echo_spec(), app, R"({"text":"","number":0,"flag":false,"count":0,"bytes":[]})");
    EXPECT_EQ(absent.text, "|none|0|false|0|[]|state:true");
}

TEST(CommandBinding, TheFirstArgumentInTheRowsOrderThatCannotBeReadIsRefused) {
    fake::FakeApp app;
    // count comes before state: its refusal wins even though no state is managed.
    EXPECT_EQ(run(echo_spec(), app, R"({"count":"x"})").text,
              "invalid args `count` for command `echo`: invalid type: string \"x\", expected i32");
    EXPECT_EQ(run(echo_spec(), app, R"({"count":1})").text,
              "state not managed for field `state` on command `echo`. You must call `.manage()` before using "
              "this command");
    app.state().manage(std::make_shared<AppState>());
    EXPECT_EQ(run(echo_spec(), app, R"({"count":1,"number":"1"})").text,
              "invalid args `text` for command `echo`: command echo missing required key text");
    EXPECT_EQ(run(echo_spec(), app, R"({"count":1,"text":"","maybe":null,"number":"1"})").text,
              "invalid args `number` for command `echo`: invalid type: string \"1\", expected f64");
}

TEST(CommandBinding, UnusedArgumentsAreCheckedThoughTheBodyTakesNone) {
    fake::FakeApp app;
    const CommandSpec spec = command<nothing>("quiet", unused<bool>("on"), unused<std::string>("name"));
    EXPECT_EQ(run(spec, app, R"({"on":true,"name":"x"})").text, "done");
    EXPECT_EQ(run(spec, app, R"({"on":true,"name":1})").text,
              "invalid args `name` for command `quiet`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(run(spec, app, R"({"name":"x"})").text,
              "invalid args `on` for command `quiet`: command quiet missing required key on");
}

// The counts the binding's compile-time checks rest on.
static_assert(member_count<EveryKind>() == 6);
static_assert(member_count<NoArgs>() == 0);
static_assert(kind_of<ByteArg>() == ArgKind::Bytes && kind_of<std::int32_t>() == ArgKind::Int32);

}  // namespace
}  // namespace vocaria
