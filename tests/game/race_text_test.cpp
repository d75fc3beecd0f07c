/*
 * Checks the race text helpers on Var raw values, where 1024 raw is one unit. The tests cover
 * number formatting, a text round trip that loses precision, strtod-like parsing through single
 * precision, and mm:ss.mmm race times. Out-of-range values are expected to throw std::out_of_range
 * with one shared message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "game/race_text.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// This is the message shared by every conversion that leaves the signed range.
constexpr const char* range_message = "Original var conversion exceeds supported signed range";

TEST(RaceText, NumberTextAndRoundTripOfTheEnginesConversions) {
    struct Case {
        std::int32_t raw;
        const char* text;
        std::int32_t back;
    };
    // Whole values print with no decimals, and others print three rounded digits, so 22 raw
    // (0.0215) prints 0.021. The round trip can come back one raw lower, as 22 becomes 21 and 1023
    // becomes 1022. Past 2^24 the low bit is lost, so 16777217 becomes 16777216.
    const Case cases[] = {
        {0, "0", 0},
        {1024, "1", 1024},
        {-3072, "-3", -3072},
        {512, "0.500", 512},
        {-512, "-0.500", -512},
        {1, "0.001", 1},
        {-1, "-0.001", -1},
        {22, "0.021", 21},
        {1023, "0.999", 1022},
        {6143, "5.999", 6142},
        {16777217, "16384.000", 16777216},
        {-2147483648, "-2097152", -2147483648},
        {64, "0.063", 64},
        {-22, "-0.021", -21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(source_str_for_num(Var(c.raw)), c.text);
        EXPECT_EQ(source_time_roundtrip(Var(c.raw)).raw(), c.back);
    }
}

TEST(RaceText, RoundTripKeepsWholeAndHalfTicksAndFailsOnlyAtTheTop) {
    // Every value here is a multiple of 512, and each survives the round trip exactly up to just
    // below the top.
    for (std::int64_t raw = -2147483648LL; raw < 2147483584LL; raw += 512 * 65537LL) {
        EXPECT_EQ(source_time_roundtrip(Var(static_cast<std::int32_t>(raw))).raw(), raw);
    }
    for (std::int32_t raw = -8192; raw <= 8192; raw += 512) {
        EXPECT_EQ(source_time_roundtrip(Var(raw)).raw(), raw);
    }
    // The largest raw value rounds up to 2097152 in single precision. That is why raw 2147483584
    // and above cannot come back and throw.
    EXPECT_EQ(source_str_for_num(Var(2147483647)), "2097152.000");
    for (const std::int32_t raw : {2147483584, 2147483600, 2147483647}) {
        EXPECT_EQ(test::message_of([&] { source_time_roundtrip(Var(raw)); }), range_message) << raw;
        EXPECT_THROW(source_time_roundtrip(Var(raw)), std::out_of_range);
    }
    EXPECT_NO_THROW(source_time_roundtrip(Var(2147483583)));
}

TEST(RaceText, TextToNumberReadsLikeStrtodThroughSinglePrecision) {
    struct Case {
        const char* text;
        std::int32_t raw;
    };
    // Leading blanks are skipped and trailing text is ignored. Empty or non-numeric text reads as
    // 0.
    const Case cases[] = {
        {"1.5", 1536},    {"0.999", 1022},           {"  2.5abc", 2560}, {"", 0},
        {"1e3", 1024000}, {"-2097152", -2147483648}, {"junk", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source_str_to_num(c.text).raw(), c.raw) << c.text;
    }
    // Infinite values, NaN, and anything at or above 2097152 or below -2097152 are refused.
    for (const char* text : {"3000000", "inf", "nan", "2097152", "-2097153"}) {
        EXPECT_EQ(test::message_of([&] { source_str_to_num(text); }), range_message) << text;
        EXPECT_THROW(source_str_to_num(text), std::out_of_range) << text;
    }
}

TEST(RaceText, RaceTimeTexts) {
    struct Case {
        std::int32_t ticks;
        const char* text;
    };
    // 16384 ticks make a second, so 16 ticks make a millisecond and 15 still shows 000. Minutes
    // are not capped at two digits.
    const Case cases[] = {
        {0, "00:00.000"},      {15, "00:00.000"},      {16, "00:00.001"},        {512, "00:00.031"},
        {1024, "00:00.063"},   {16384, "00:01.000"},   {163840, "00:10.000"},    {983024, "00:59.999"},
        {983040, "01:00.000"}, {9830400, "10:00.000"}, {98304000, "100:00.000"}, {2147483647, "2184:31.999"},
    };
    // Starting from "stale" shows that the output is replaced, not appended to.
    std::string out = "stale";
    for (const Case& c : cases) {
        source_time_text(out, Var(c.ticks), "");
        EXPECT_EQ(out, c.text) << c.ticks;
    }
}

TEST(RaceText, RaceTimeTextTakesAPrefixEvenOneViewingItsOwnOutput) {
    std::string out = "old";
    source_time_text(out, Var(0), "ZAMAN ");
    EXPECT_EQ(out, "ZAMAN 00:00.000");

    out = "REKOR ";
    // The prefix may be the output string itself. It is still read correctly.
    source_time_text(out, Var(16384), out);
    EXPECT_EQ(out, "REKOR 00:01.000");

    // A view into the middle of the output keeps only those characters.
    out = "xx+yy";
    // The view holds only the "+" of "xx+yy", so only that character survives as the prefix.
    source_time_text(out, Var(1024), std::string_view(out).substr(2, 1));
    EXPECT_EQ(out, "+00:00.063");
}

}  // namespace
}  // namespace vrel::game
