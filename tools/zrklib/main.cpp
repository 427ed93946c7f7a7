// SPDX-License-Identifier: GPL-3.0-or-later
// zrklib: builds the call-sign library "ZRK.LIB" from station lists and ADIF
// logs. The parsing and the file layout live in locator/LibraryBuilder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Version.h"
#include "locator/CallBook.h"
#include "locator/LibraryBuilder.h"

namespace {

// Reads station lists and ADIF logs into one LibraryBuilder and writes the result as a single
// library file. main first parses the whole command line, then loads each input into memory
// through ReadInput, picks its format and passes the text to the builder, printing the problems
// found. An input that cannot be read ends the run before anything is written. Skipped lines do
// not stop the run; they are counted and show up in the exit status, whose numbers scripts can
// rely on as the usage text documents them.
enum ExitCode {
    kWritten = 0,
    kWrittenWithSkips = 1,
    kUsageError = 2,
    kFileError = 3,
};

// The size limit and the exit statuses are typed out in this text, so a change to kMaxInputBytes
// or ExitCode has to be made here too.
constexpr char kUsage[] =
    "Usage: zrklib [-o FILE] [-f list|adif] INPUT...\n"
    "Builds the call-sign library of ZRK Rotator from station lists and ADIF logs.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE    library to write (default: ZRK.LIB in the current directory)\n"
    "  -f, --format FORMAT  read every input as \"list\" or \"adif\" (default: by name and content)\n"
    "  -h, --help           show this text and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "An INPUT of \"-\" is standard input. Files named *.adi or *.adif, and texts that\n"
    "start with \"<\" or hold an <EOH>, are read as ADIF; anything else as a list.\n"
    "\n"
    "Station list: one station per line, \"CALL LOCATOR\" separated by blanks, e.g.\n"
    "    QQ1ABC  JO22AB\n"
    "A line with a call alone files the station without a locator; the program\n"
    "then shows \" NoLoc\" for it. \"#\" starts a comment; blank lines are ignored.\n"
    "\n"
    "ADIF log: the CALL and GRIDSQUARE fields of each record (names in any case),\n"
    "the first six characters of the grid square. Records without a GRIDSQUARE are\n"
    "left out silently; a grid square of fewer than six characters (such as\n"
    "\"JO22\") is not a locator, so its record is reported and left out.\n"
    "\n"
    "Calls are filed the way the program looks them up: upper case, a prefix of up\n"
    "to three characters before \"/\" and a suffix after \"/\" removed, at most seven\n"
    "characters. When a call appears more than once, the last one read wins, across\n"
    "all inputs in the order given. Locators are stored upper case.\n"
    "\n"
    "Lines and records that cannot be used are reported on standard error as\n"
    "FILE:LINE: reason, and left out. The library is written only when every input\n"
    "could be read; it replaces the old file in one step.\n"
    "\n"
    "Exit status: 0 written; 1 written, but some lines or records were left out;\n"
    "2 wrong command line; 3 an input could not be read or is larger than 64 MiB, or\n"
    "the library not written (the old library stays as it was).\n";

// No station list or log comes near this; a device or a runaway pipe is
// cut off here instead of filling the memory.
constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// The whole input, or nothing with errno set (EFBIG: over kMaxInputBytes).
std::optional<std::string> ReadInput(const std::string& name) {
    const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    bool failed = false;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so it is tried again and not taken
        // for a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        // Tested before appending, so the text never grows past the limit. An input of exactly 64
        // MiB (67108864 bytes) still passes; one more byte gives EFBIG.
        if (text.size() + static_cast<std::size_t>(got) > kMaxInputBytes) {
            errno = EFBIG;
            failed = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // close may change errno, and the caller reads it to tell the user why the input failed.
    // Standard input is left open because it was not opened here.
    const int error = errno;
    if (fd != STDIN_FILENO) ::close(fd);
    errno = error;
    if (failed) return std::nullopt;
    return text;
}

int UsageError(const std::string& message) {
    std::cerr << "zrklib: " << message << "\nTry 'zrklib --help' for more information.\n";
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output = zrk::kLibraryFileName;
    std::optional<zrk::InputFormat> format;
    std::vector<std::string> inputs;
    bool optionsDone = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The value of an option given as the next argument.
        const auto next = [&]() -> std::optional<std::string> {
            // Advances the loop's own i, so the value is not looked at again as an argument. It
            // takes whatever follows, even text starting with a dash: "-o --help" names a file
            // "--help".
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // The empty test must come before arg[0], which an empty view does not have. A lone "-" is
        // an input, not an option, and after "--" everything is an input.
        if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
            inputs.emplace_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return kWritten;
        } else if (arg == "--version") {
            std::cout << "zrklib " << zrk::kVersion << '\n';
            return kWritten;
        } else if (arg == "-o" || arg == "--output" || arg.starts_with("--output=")) {
            // "--output=" is nine characters long, so "--output=my.lib" leaves "my.lib". The
            // joined form must not call next(), which would swallow the following argument. When
            // the option is repeated, the last one counts.
            const auto file = arg.starts_with("--output=") ? std::optional<std::string>(arg.substr(9)) : next();
            if (!file || file->empty()) return UsageError("option " + std::string(arg) + " needs a file name");
            output = *file;
        } else if (arg == "-f" || arg == "--format" || arg.starts_with("--format=")) {
            const auto name = arg.starts_with("--format=") ? std::optional<std::string>(arg.substr(9)) : next();
            // A missing value is an empty optional, which equals neither word and so ends in the
            // usage error.
            if (name == "list") format = zrk::InputFormat::List;
            else if (name == "adif") format = zrk::InputFormat::Adif;
            else return UsageError("option " + std::string(arg) + " needs \"list\" or \"adif\"");
        } else {
            return UsageError("unknown option " + std::string(arg));
        }
    }
    if (inputs.empty()) return UsageError("no input files");

    // One builder serves all inputs, fed in command-line order, which is what decides between
    // repeated calls.
    zrk::LibraryBuilder builder;
    std::size_t skipped = 0;
    std::size_t withoutGrid = 0;
    for (const std::string& name : inputs) {
        const std::optional<std::string> text = ReadInput(name);
        if (!text) {
            if (errno == EFBIG)
                std::cerr << "zrklib: cannot read " << name << ": larger than " << (kMaxInputBytes >> 20)
                          << " MiB\n";
            else
                std::cerr << "zrklib: cannot read " << name << ": " << std::strerror(errno) << '\n';
            // Returning here, before the write, leaves an existing library untouched even if
            // earlier inputs were read well.
            return kFileError;
        }
        const std::string shownName = name == "-" ? "(standard input)" : name;
        // Fresh for each input, so that problems are printed under the right name and counted
        // once.
        std::vector<zrk::InputProblem> problems;
        // Without -f the format is chosen per input, so lists and logs can be mixed in one run;
        // with it, the one format applies to them all.
        const auto kind = format.value_or(zrk::DetectInputFormat(name, *text));
        const auto counts = kind == zrk::InputFormat::Adif ? builder.ReadAdif(*text, problems)
                                                            : builder.ReadList(*text, problems);
        for (const auto& problem : problems)
            std::cerr << shownName << ':' << problem.line << ": " << problem.message << '\n';
        skipped += problems.size();
        withoutGrid += counts.withoutGrid;
    }

    // Covers building the bytes as well as writing them; an exception from either ends with status
    // 3 and no success line.
    try {
        zrk::WriteLibraryFile(output, builder.LibraryBytes());
    } catch (const std::exception& error) {
        std::cerr << "zrklib: " << error.what() << '\n';
        return kFileError;
    }
    std::cout << "zrklib: wrote " << builder.Size() << (builder.Size() == 1 ? " station" : " stations") << " to "
              << output;
    if (withoutGrid > 0) std::cout << "; " << withoutGrid << " log records without a grid square left out";
    if (skipped > 0) std::cout << "; " << skipped << " lines or records skipped";
    std::cout << '\n';
    // Records without a grid square are mentioned above but do not affect the status: five of them
    // and no skipped line give 0, a single skipped line gives 1.
    return skipped > 0 ? kWrittenWithSkips : kWritten;
}
