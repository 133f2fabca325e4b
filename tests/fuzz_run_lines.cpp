// libFuzzer target: any bytes as one line of `lptctl run`. A refused line must reach the
// port not at all and give one error record; nothing may crash or hang.
#include "run_line_check.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\n'));
    if (!checkRunLine(line).kept)
        std::abort();
    return 0;
}
