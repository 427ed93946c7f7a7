// SPDX-License-Identifier: GPL-3.0-or-later
// The zrklib ADIF reader on any text.
#include "LibraryCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = zrk::fuzz::AsText(data, size);
    // Fresh for each input, since CheckLibrary holds the builder's size against the counts of this
    // one read.
    zrk::LibraryBuilder builder;
    std::vector<zrk::InputProblem> problems;
    const auto counts = builder.ReadAdif(text, problems);
    zrk::fuzz::CheckLibrary(builder, counts, problems, text);
    // The name must settle the format whatever the text holds, even when empty.
    zrk::fuzz::Require(zrk::DetectInputFormat("log.adi", text) == zrk::InputFormat::Adif, "an .adi file is ADIF");
    return 0;
}
