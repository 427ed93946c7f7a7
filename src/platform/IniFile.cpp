// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/TypedNumber.h"

namespace zrk {
namespace {

// A carriage return counts as a blank: the last line of a file cut short
// after its CR would otherwise read differently once a line follows it.
constexpr std::string_view kBlanks = " \t\r";

std::optional<int64_t> ParseIniInteger(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        std::string typed(text.substr(0, i));
        typed += '$';
        typed += text.substr(i + 2);
        return ParseTypedNumber(typed);
    }
    return ParseTypedNumber(text);
}

}  // namespace

std::optional<IniFile> IniFile::Read(const std::string& path) {
    // Non-blocking so that a FIFO in the file's place cannot stall the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return IniFile();
        return std::nullopt;
    }
    std::string text;
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileBytes) {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > kMaxFileBytes) break;
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return FromText(text);
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t newline = text.find('\n', pos);
        if (newline == std::string_view::npos) {
            ini.lines_.push_back(ParseLine(std::string(text.substr(pos)), ""));
            break;
        }
        size_t end = newline;
        std::string eol = "\n";
        if (end > pos && text[end - 1] == '\r') {
            --end;
            eol = "\r\n";
        }
        ini.lines_.push_back(ParseLine(std::string(text.substr(pos, end - pos)), eol));
        pos = newline + 1;
    }
    return ini;
}

IniFile::Line IniFile::ParseLine(std::string text, std::string eol) {
    Line line;
    const std::string_view trimmed = Trim(text, kBlanks);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
        line.kind = LineKind::Section;
        line.name = Trim(trimmed.substr(1, trimmed.find(']') - 1), kBlanks);
    } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
        const size_t equals = trimmed.find('=');
        if (equals != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = Trim(trimmed.substr(0, equals), kBlanks);
            line.value = Trim(trimmed.substr(equals + 1), kBlanks);
            // Read as the writer writes them, so that a save changes no value.
            for (char& ch : line.value)
                if (ch == '\r') ch = ' ';
        }
    }
    line.text = std::move(text);
    line.eol = std::move(eol);
    return line;
}

size_t IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == LineKind::Section && EqualsNoCase(lines_[i].name, section)) return i;
    return std::string::npos;
}

size_t IniFile::FindKey(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == LineKind::Section) inSection = EqualsNoCase(line.name, section);
        else if (inSection && line.kind == LineKind::Key && EqualsNoCase(line.name, key)) return i;
    }
    return std::string::npos;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const size_t at = FindKey(section, key);
    if (at == std::string::npos) return std::nullopt;
    return lines_[at].value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
    std::optional<std::string> value = Find(section, key);
    if (!value) return fallback;
    // As written and read again, a value has no blanks at its end.
    if (value->size() > kMaxTextLength)
        return std::string(TrimEnd(std::string_view(*value).substr(0, kMaxTextLength), kBlanks));
    return *value;
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key, int64_t fallback) const {
    const std::optional<std::string> value = Find(section, key);
    if (!value) return fallback;
    return ParseIniInteger(*value).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::string IniFile::NewLineText() const {
    for (const Line& line : lines_)
        if (!line.eol.empty()) return line.eol;
    return "\n";
}

void IniFile::InsertLine(size_t at, std::string text) {
    Line line = ParseLine(std::move(text), NewLineText());
    if (at == lines_.size() && !lines_.empty() && lines_.back().eol.empty()) {
        // The file ended without a line break; it still does, after the new line.
        lines_.back().eol = line.eol;
        line.eol.clear();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string clean(value);
    for (char& ch : clean)
        if (ch == '\r' || ch == '\n') ch = ' ';
    std::string text(key);
    text += '=';
    text += clean;

    const size_t existing = FindKey(section, key);
    if (existing != std::string::npos) {
        Line& line = lines_[existing];
        if (line.name == key && line.value == clean) return;
        line = ParseLine(std::move(text), line.eol);
        return;
    }
    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        if (!lines_.empty() && !Trim(lines_.back().text, kBlanks).empty()) InsertLine(lines_.size(), "");
        InsertLine(lines_.size(), "[" + std::string(section) + "]");
        InsertLine(lines_.size(), std::move(text));
        return;
    }
    size_t at = header + 1;
    for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != LineKind::Section; ++i)
        if (lines_[i].kind == LineKind::Key) at = i + 1;
    InsertLine(at, std::move(text));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.eol;
    }
    return text;
}

bool IniFile::Save(const std::string& path) const {
    return !WriteFileAtomically(path, Text(), AtomicWriteMode::UpdateFile);
}

}  // namespace zrk
