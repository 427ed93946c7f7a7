// SPDX-License-Identifier: GPL-3.0-or-later
// The init string on any text: at most 255 bytes, and exactly the bytes of
// the items that are typed numbers, in their order.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/Settings.h"
#include "platform/NumberGrammars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrk::fuzz::Require;
    const std::string init(zrk::fuzz::AsText(data, size));
    const std::vector<uint8_t> bytes = zrk::ParseInitString(init);
    Require(bytes.size() <= 255, "at most 255 init bytes");

    std::vector<uint8_t> expected;
    std::string_view rest = init;
    for (bool more = true; more && expected.size() < 255;) {
        const size_t comma = rest.find(',');
        more = comma != std::string_view::npos;
        if (const auto number = zrk::ParseTypedNumber(rest.substr(0, comma)))
            expected.push_back(static_cast<uint8_t>(*number));
        if (more) rest.remove_prefix(comma + 1);
    }
    Require(bytes == expected, "one byte per item that is a number");
    return 0;
}
