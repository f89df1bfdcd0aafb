#pragma once
// Errors are values: a fallible function returns Result<T>, whose error is the exact text the page sees,
// with a kind beside it for the callers that must tell one failure from another without reading the text.

#include <string>
#include <utility>
#include <variant>

namespace vocaria {

// What went wrong, where a caller acts on it; the text stays what is shown or logged.
enum class ErrorKind {
    Other,
    NotFound,  // what was asked for does not exist (a missing asset is answered 404, without a log line)
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::Other) {
    return Error{std::move(message), kind};
}

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // The value moved out, for VOCARIA_TRY.
    T release_value() && { return std::get<0>(std::move(data_)); }

    const std::string& error() const { return std::get<1>(data_).message; }
    ErrorKind error_kind() const { return std::get<1>(data_).kind; }
    Error take_error() && { return std::get<1>(std::move(data_)); }

  private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void release_value() && {}

    const std::string& error() const { return error_.message; }
    ErrorKind error_kind() const { return error_.kind; }
    Error take_error() && { return std::move(error_); }

  private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> ok() {
    return {};
}

}  // namespace vocaria

// The value of a successful Result, or a return of its error (text and kind unchanged) from the
// function it is written in, which returns a Result of any type:
//     std::string body = VOCARIA_TRY(load(key));
//     VOCARIA_TRY(stream->play());
// A Result held in a variable is moved from. It is a statement expression, an extension GCC and Clang
// share (the tree is built with GCC, the fuzz targets with Clang); __extension__ keeps -Wpedantic quiet.
#define VOCARIA_TRY(...) VOCARIA_TRY_WITH_(VOCARIA_TRY_NAME_(__COUNTER__), __VA_ARGS__)
#define VOCARIA_TRY_NAME_(n) VOCARIA_TRY_JOIN_(vocaria_try_result_, n)
#define VOCARIA_TRY_JOIN_(a, b) a##b
#define VOCARIA_TRY_WITH_(name, ...)                         \
    __extension__({                                          \
        auto&& name = (__VA_ARGS__);                         \
        if (!name.ok()) return std::move(name).take_error(); \
        std::move(name).release_value();                     \
    })
