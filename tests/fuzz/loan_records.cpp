// The records of lent key codes on the X root window: any program of the session may have written
// anything there. Oracle: every record read back is well formed, and writing what was read then reading
// it again gives the same records.

#include "fuzz_support.h"
#include "platform/key_loans.h"

using namespace vocaria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = platform::parse_loan_records(fuzz::as_text(data, size));
    for (const auto& r : records) {
        FUZZ_CHECK(r.pid > 0);
        FUZZ_CHECK(r.code >= 8);
        FUZZ_CHECK(!r.host.empty());
        FUZZ_CHECK(r.host.find_first_of(" \n") == std::string::npos);
    }
    FUZZ_CHECK(platform::parse_loan_records(platform::format_loan_records(records)) == records);
    return 0;
}
