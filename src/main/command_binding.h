#pragma once
// Binds a command's arguments to the struct its body takes. A table row names each argument's key, in the
// order the arguments are read, beside the member it is read into; the argument's kind follows from the
// member's type. So a body cannot ask for an argument its row does not read, nor read one as another
// kind: a row whose members belong to a struct other than its body's, a member of a type no kind reads
// into, or a member the row leaves out or reads twice, does not compile.
//
//   command<c::resize_overlay>("resize_overlay", with_app, field<&ResizeOverlayArgs::width>("width"),
//                              field<&ResizeOverlayArgs::height>("height"))

#include <cstddef>
#include <type_traits>
#include <utility>

#include "main/commands.h"

namespace vocaria::binding {

// The kind of argument read into a member of type T.
template <class T>
constexpr ArgKind kind_of() {
    if constexpr (std::is_same_v<T, std::string>)
        return ArgKind::Text;
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return ArgKind::OptionalText;
    else if constexpr (std::is_same_v<T, double>)
        return ArgKind::Number;
    else if constexpr (std::is_same_v<T, bool>)
        return ArgKind::Boolean;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return ArgKind::Int32;
    else {
        static_assert(std::is_same_v<T, ByteArg>, "no argument kind reads into this member's type");
        return ArgKind::Bytes;
    }
}

template <class>
struct MemberOf;
template <class S, class T>
struct MemberOf<T S::*> {
    using Struct = S;
    using Type = T;
};

// An argument read into the member M of the body's struct.
template <auto M>
struct Field {
    using Struct = typename MemberOf<decltype(M)>::Struct;
    using Type = typename MemberOf<decltype(M)>::Type;
    static constexpr ArgKind kind = kind_of<Type>();
    std::string_view key;

    // The reader made `value` of this kind, so it holds a Type.
    static void store(Struct& into, ArgValue& value) { into.*M = std::get<Type>(std::move(value)); }
};

// An argument read and checked as a T, which the body does not use.
template <class T>
struct Unused {
    static constexpr ArgKind kind = kind_of<T>();
    std::string_view key;
    static void store(auto&, ArgValue&) {}
};

// The application handle or the managed AppState: supplied by the framework, and reached through the
// command's context.
struct Supplied {
    std::string_view key;
    ArgKind kind;
    static void store(auto&, ArgValue&) {}
};

inline constexpr Supplied with_app{"app", ArgKind::App};
inline constexpr Supplied with_state{"state", ArgKind::State};

template <auto M>
constexpr Field<M> field(std::string_view key) {
    return {key};
}

template <class T>
constexpr Unused<T> unused(std::string_view key) {
    return {key};
}

// The struct of a body that takes no arguments from the page.
struct NoArgs {};

template <class>
struct BodyOf;
template <>
struct BodyOf<Result<std::string> (*)(CommandContext&)> {
    using Args = NoArgs;
};
template <class S>
struct BodyOf<Result<std::string> (*)(CommandContext&, const S&)> {
    using Args = S;
};

template <class F>
constexpr bool is_field = false;
template <auto M>
constexpr bool is_field<Field<M>> = true;

// No member is read twice: each Field type names one member.
template <class F, class... All>
constexpr bool once = !is_field<F> || (std::size_t{std::is_same_v<F, All>} + ...) == 1;

template <class F, class S>
constexpr bool belongs_to() {
    if constexpr (is_field<F>)
        return std::is_same_v<typename F::Struct, S>;
    else
        return true;
}

// The number of members of the aggregate S: the most initialisers a brace list for it takes.
struct AnyMember {
    template <class T>
    operator T() const;
};
template <class S, class... Seen>
constexpr std::size_t member_count() {
    if constexpr (requires { S{Seen{}..., AnyMember{}}; })
        return member_count<S, Seen..., AnyMember>();
    else
        return sizeof...(Seen);
}

// `values` are what read_args made of the row: one for each of its arguments, in its order.
template <auto Body, class... Fields>
Result<std::string> invoke(CommandContext& context, Args& values) {
    using S = typename BodyOf<decltype(Body)>::Args;
    S args{};
    std::size_t next = 0;
    (Fields::store(args, values[next++]), ...);
    if constexpr (std::is_same_v<S, NoArgs>)
        return Body(context);
    else
        return Body(context, args);
}

template <auto Body, class... Fields>
CommandSpec bind(std::string_view name, bool asynchronous, Fields... fields) {
    using S = typename BodyOf<decltype(Body)>::Args;
    static_assert((belongs_to<Fields, S>() && ...),
                  "an argument's member belongs to another struct than the body's");
    static_assert(member_count<S>() == (std::size_t{is_field<Fields>} + ... + 0),
                  "every member of the body's struct is read from an argument");
    static_assert((once<Fields, Fields...> && ...), "a member is read from two arguments");
    return CommandSpec{name, {ArgSpec{fields.key, fields.kind}...}, asynchronous, &invoke<Body, Fields...>};
}

// A command run in place, on the thread the request arrives on.
template <auto Body, class... Fields>
CommandSpec command(std::string_view name, Fields... fields) {
    return bind<Body>(name, false, fields...);
}

// A command run as a task of the async runtime.
template <auto Body, class... Fields>
CommandSpec async_command(std::string_view name, Fields... fields) {
    return bind<Body>(name, true, fields...);
}

}  // namespace vocaria::binding
