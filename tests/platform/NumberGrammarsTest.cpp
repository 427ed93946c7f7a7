// SPDX-License-Identifier: GPL-3.0-or-later
// The number grammars side by side: one text a row, what each grammar reads
// from it. A grammar that took its neighbour's rule (a sign for the GS-232,
// a comma for JSON, an exponent for the loggers, blanks for rotctl) shows up
// as one wrong cell.
#include "platform/NumberGrammars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zrk {
namespace {

constexpr std::optional<double> no;

struct Row {
    const char* text;
    std::optional<double> typed, rotctlReal, rotctlInteger, gs232, easycomm, loose, json;
};

template <typename T>
std::optional<double> AsReal(std::optional<T> value) {
    return value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt;
}

TEST(NumberGrammars, EachReadsWhatItsWritersSend) {
    const Row rows[] = {
        // text             typed  real    integer gs232 easycomm loose json
        {"123",             123,   123,    123,    123,  123,     123,  123},
        {"045",             45,    45,     45,     45,   45,      45,   no},
        {"0",               0,     0,      0,      0,    0,       0,    0},
        {"-5",              -5,    -5,     -5,     no,   -5,      -5,   -5},
        {"+7",              7,     7,      7,      no,   7,       7,    no},
        {"1.5",             no,    1.5,    no,     no,   1.5,     1.5,  1.5},
        {"1,5",             no,    1.5,    no,     no,   1.5,     1.5,  no},
        {"1,5,5",           no,    no,     no,     no,   no,      1.5,  no},
        {".5",              no,    0.5,    no,     no,   0.5,     0.5,  no},
        {"-.5",             no,    -0.5,   no,     no,   -0.5,    -0.5, no},
        {"5.",              no,    5,      no,     no,   5,       5,    no},
        {"00.5",            no,    0.5,    no,     no,   0.5,     0.5,  no},
        {"1e2",             no,    100,    no,     no,   no,      no,   100},
        {"-0.5e1",          no,    -5,     no,     no,   no,      no,   -5},
        {"  12",            12,    no,     no,     no,   no,      12,   no},
        {"\t12,5",          no,    no,     no,     no,   no,      12.5, no},
        {"12 ",             no,    no,     no,     no,   no,      12,   no},
        {"12abc",           no,    no,     no,     no,   no,      12,   no},
        {"90.5 deg",        no,    no,     no,     no,   no,      90.5, no},
        {"123.000000.2",    no,    no,     no,     no,   no,      123,  no},
        {"$1F",             31,    no,     no,     no,   no,      no,   no},
        {"-$10",            -16,   no,     no,     no,   no,      no,   no},
        {"0x10",            no,    no,     no,     no,   no,      0,    no},
        {"1234",            1234,  1234,   1234,   no,   1234,    1234, 1234},
        {"1234567",         1234567, 1234567, 1234567, no, 1234567, no, 1234567},
        {"2147483648",      2147483648.0, 2147483648.0, no, no, 2147483648.0, no, 2147483648.0},
        {"9223372036854775808", no, 9223372036854775808.0, no, no, 9223372036854775808.0, no,
         9223372036854775808.0},
        {"",                no,    no,     no,     no,   no,      no,   no},
        {"-",               no,    no,     no,     no,   no,      no,   no},
        {"+",               no,    no,     no,     no,   no,      no,   no},
        {"++5",             no,    no,     no,     no,   no,      no,   no},
        {"+-5",             no,    no,     no,     no,   no,      no,   no},
        {"nan",             no,    no,     no,     no,   no,      no,   no},
        {"inf",             no,    no,     no,     no,   no,      no,   no},
        {"1e999",           no,    no,     no,     no,   no,      no,   no},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AsReal(ParseTypedNumber(r.text)), r.typed) << "typed number: \"" << r.text << '"';
        EXPECT_EQ(ParseRotctlReal(r.text), r.rotctlReal) << "rotctl real: \"" << r.text << '"';
        EXPECT_EQ(AsReal(ParseRotctlInteger(r.text)), r.rotctlInteger) << "rotctl integer: \"" << r.text << '"';
        EXPECT_EQ(AsReal(ParseGs232Digits(r.text)), r.gs232) << "GS-232 digits: \"" << r.text << '"';
        EXPECT_EQ(ParseEasycommDecimal(r.text), r.easycomm) << "Easycomm decimal: \"" << r.text << '"';
        EXPECT_EQ(ParseLooseNumber(r.text), r.loose) << "loose number: \"" << r.text << '"';
        EXPECT_EQ(ParseJsonNumber(r.text), r.json) << "JSON number: \"" << r.text << '"';
    }
}

// The bounds of the whole-number grammars, where an accumulation overflows
// if anywhere.
TEST(NumberGrammars, WholeNumbersKeepToTheirRange) {
    EXPECT_EQ(ParseTypedNumber("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(ParseTypedNumber("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ParseTypedNumber("$7FFFFFFFFFFFFFFF"), INT64_MAX);
    EXPECT_EQ(ParseTypedNumber("-$8000000000000000"), INT64_MIN);
    EXPECT_EQ(ParseTypedNumber("$8000000000000000"), std::nullopt);
    EXPECT_EQ(ParseTypedNumber("99999999999999999999"), std::nullopt);
    EXPECT_EQ(ParseRotctlInteger("2147483647"), 2147483647);
    EXPECT_EQ(ParseRotctlInteger("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(ParseRotctlInteger("2147483648"), std::nullopt);
    EXPECT_EQ(ParseGs232Digits("999"), 999);
    EXPECT_EQ(ParseGs232Digits("0999"), std::nullopt);
    EXPECT_EQ(ParseLooseNumber("999999.5"), 999999.5);
    EXPECT_EQ(ParseLooseNumber("0001234567"), std::nullopt) << "seven digits before the point";
    EXPECT_EQ(ParseLooseNumber("0000012"), 12) << "leading zeros do not count";
}

}  // namespace
}  // namespace zrk
