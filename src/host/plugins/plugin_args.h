#pragma once
// Reading a plugin command's arguments, with the same rejection texts as the application commands:
// "invalid args `<key>` for command `<command>`: <reason>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.h"
#include "host/result.h"

namespace vocaria::plugins {

class PluginArgs {
  public:
    PluginArgs(std::string_view command, const host::InvokeRequest& request)
        : command_(command), request_(request) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::vector<std::string>> text_list(std::string_view key) const;
    // An ordered message channel the page passed as "__CHANNEL__:<id>".
    Result<std::uint64_t> channel(std::string_view key) const;
    // A whole number from 0 to 2^32 - 1.
    Result<std::uint32_t> u32(std::string_view key) const;

  private:
    std::optional<json::Value> find(std::string_view key) const;
    Error reject(std::string_view key, std::string_view reason) const;

    std::string_view command_;
    const host::InvokeRequest& request_;
};

}  // namespace vocaria::plugins
