// Desktop entries read back when deciding whether start at login is registered (a user or another
// program may have edited the file). Holds for every input: reading the entry and its Exec never fails
// hard, a program read is never empty; and a path written as Exec reads back as that path, in an entry
// whose other keys the input chooses.

#include "platform/linux/desktop_entry.h"
#include "fuzz_support.h"

using namespace vocaria;
using namespace vocaria::linux_backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Fields fields(fuzz::as_text(data, size));
    const std::string_view path = fields.field();
    const std::string_view entry = fields.rest();

    if (const auto program = entry_program(entry)) FUZZ_CHECK(!program->empty());
    if (const auto program = exec_program(entry)) FUZZ_CHECK(!program->empty());

    const auto exec = desktop_exec_value(path);
    const bool writable = !path.empty() && std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    FUZZ_CHECK(exec.ok() == writable);
    if (!exec) return 0;
    FUZZ_CHECK(exec->find('\n') == std::string::npos);
    FUZZ_CHECK(exec_program(*exec + " %u") == std::string(path));
    // A key line before the Exec line is skipped whatever it holds; the input's text becomes one such
    // line (never a group header, an Exec or a Hidden of its own).
    std::string others;
    for (char c : entry)
        if (c != '\n' && c != '\r' && c != '[') others += c;
    if (others.rfind("Exec", 0) == 0 || others.rfind("Hidden", 0) == 0 ||
        others.find('=') == std::string::npos)
        others = "X-Other=" + others;
    const std::string written = "[Desktop Entry]\n" + others + "\nExec=" + *exec + " %u\n";
    FUZZ_CHECK(entry_program(written) == std::string(path));
    return 0;
}
