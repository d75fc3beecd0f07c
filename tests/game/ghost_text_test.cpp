/*
 * Checks the text form of a ghost track: serialize_ghost writes it, parse_ghost_impl reads it
 * back, and validate_track holds the rules both share. A separate test encoder turns
 * GhostTextTokens (key, padding, name, number texts, trailing bytes) into text. Tests either
 * compare the writer's bytes against that encoder or build malformed inputs one token at a time.
 * In the number list, index 0 is a signature, 1 the total time and 2 to 10 the nine checkpoints.
 * Each sample then takes ten texts (time, x, y, z, pan, tilt, roll, action, percent, form), and a
 * closing sentinel sample ends the list. Error checks compare the exact exception message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/ghost_text.hpp"
#include "game/ghost_text_format.hpp"
#include "support/exception_message.hpp"
#include "support/game/ghost_text_writer.hpp"

namespace vrel::game {
namespace {

using physics::Var;
using test::GhostTextTokens;
using test::message_of;

// y is -(x/2), so x = 1536 is written as 1.500 and y as -0.750. The default percent of 51200
// prints as 50.
GhostSample sample_at(std::int32_t time, std::int32_t x, std::int32_t action = 1, std::int32_t percent = 51200,
                      std::int32_t form = 0) {
    GhostSample s;
    s.time = Var(time);
    s.x = Var(x);
    s.y = Var(-(x / 2));
    s.z = Var(3072);
    s.pan = Var(184320);
    s.tilt = Var(-5120);
    s.roll = Var(512);
    s.action = action;
    s.percent = Var(percent);
    s.form = form;
    return s;
}

// The track has four samples ending exactly at the total time 4096. The checkpoint 1024 appears
// twice, which shows checkpoints may be equal. The last x of 2147483136 sits just under the int32
// limit and prints as 2097151.500.
GhostTrack small_track() {
    GhostTrack track;
    track.name = "Deniz_42";
    track.total_time = Var(4096);
    track.checkpoints = {Var(0), Var(512), Var(1024), Var(1024), Var(2048), Var(2560), Var(3072), Var(3584), Var(4096)};
    track.samples = {sample_at(0, 0), sample_at(512, 1536, 3, 102400, 1), sample_at(1024, -2048, 11, 0, 1),
                     sample_at(4096, 2147483136, 0, 512, 0)};
    return track;
}

// Ten plain number texts of a sample.
std::vector<std::string> sample_texts(std::string time, std::string action = "1", std::string form = "0") {
    // The texts follow the ten-field sample order. Only time, action and form vary; z, pan, tilt,
    // roll and percent match sample_at's fixed values.
    return {std::move(time), "1", "-2", "3", "180", "-5", "0.500", std::move(action), "50", std::move(form)};
}

GhostTextTokens two_sample_tokens() {
    // This is the smallest valid layout: name Ali, total time 2, and samples at times 0 and 1. The
    // malformed cases below change single tokens of it.
    return test::ghost_tokens("Ali", "2", {sample_texts("0"), sample_texts("1")});
}

// capacity is the most samples the reader accepts, and 4999 is used unless a test passes another.
GhostTrack parse(const std::string& text, std::size_t capacity = 4999) {
    return parse_ghost_impl(text, capacity);
}

TEST(GhostText, WriterBytesMatchAnIndependentEncoderAndRoundTrip) {
    const GhostTrack track = small_track();
    const std::string text = serialize_ghost(track);

    // The expected texts are written out by hand. 512 raw prints as 0.500, percent 102400 as 100,
    // and the last y of -1073741568 raw as -1048575.750.
    GhostTextTokens expected =
        test::ghost_tokens("Deniz_42", "4",
                           {{"0", "0", "0", "3", "180", "-5", "0.500", "1", "50", "0"},
                            {"0.500", "1.500", "-0.750", "3", "180", "-5", "0.500", "3", "100", "1"},
                            {"1", "-2", "1", "3", "180", "-5", "0.500", "11", "0", "1"},
                            {"4", "2097151.500", "-1048575.750", "3", "180", "-5", "0.500", "0", "0.500", "0"}});
    // Indices 2 to 10 hold small_track's nine checkpoints, 0 to 4096 raw, as text.
    expected.numbers[2] = "0";
    expected.numbers[3] = "0.500";
    expected.numbers[4] = "1";
    expected.numbers[5] = "1";
    expected.numbers[6] = "2";
    expected.numbers[7] = "2.500";
    expected.numbers[8] = "3";
    expected.numbers[9] = "3.500";
    expected.numbers[10] = "4";
    EXPECT_EQ(text, test::encode_ghost_text(expected));
    const GhostTextTokens decoded = test::decode_ghost_text(text);
    EXPECT_EQ(decoded.name, "Deniz_42");
    EXPECT_EQ(decoded.numbers, expected.numbers);

    // Every byte of the writer's output lies between '$' and '}' or is '~', and the text ends in
    // '~'.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return (c >= '$' && c <= '}') || c == '~'; }));
    EXPECT_EQ(text.back(), '~');
    EXPECT_EQ(parse(text), track);
}

// 22 raw is 0.0215 units and prints with three decimals as 0.021, which reads back as 21.5 raw and
// truncates to 21. -1023 raw prints as -0.999 and reads back as -1022. Values on the 512 grid,
// such as sample 2, come back exactly.
TEST(GhostText, ValuesOffTheHalfTickGridComeBackThroughTheNumberText) {
    GhostTrack track = small_track();
    track.samples[1].x = Var(22);
    track.samples[1].pan = Var(-1023);
    const GhostTrack back = parse(serialize_ghost(track));
    EXPECT_EQ(back.samples[1].x.raw(), 21);
    EXPECT_EQ(back.samples[1].pan.raw(), -1022);
    EXPECT_EQ(back.samples[2], track.samples[2]);
}

TEST(GhostText, AnyKeyAndPaddingOfTheAlphabetReadBack) {
    // The key can be any single character of the alphabet. Padding blocks of any alphabet
    // characters, here 4 to 23 long, leave the decoded track unchanged.
    for (const char* key : {"$", "K", "}"}) {
        GhostTextTokens tokens = two_sample_tokens();
        tokens.key = key;
        tokens.padding = {"$$$$", std::string(23, '}'), "abcd"};
        const GhostTrack track = parse(test::encode_ghost_text(tokens));
        EXPECT_EQ(track.name, "Ali") << key;
        EXPECT_EQ(track.total_time.raw(), 2048) << key;
        ASSERT_EQ(track.samples.size(), 2u) << key;
        EXPECT_EQ(track.samples[1].time.raw(), 1024) << key;
        EXPECT_EQ(track.samples[1].roll.raw(), 512) << key;
    }
}

TEST(GhostText, NumberTextsReadOrAreRefusedWithTheirMessage) {
    struct Case {
        const char* text;
        const char* message;
    };
    // "no exception" is what message_of yields when parsing succeeds. Leading zeros and -0 are
    // accepted, and a dot needs digits on both sides. The only allowed sign is '-' followed by
    // digits. 3000000 units does not fit the raw int32 range. Empty or 33-character texts fail as
    // tokens before number parsing.
    const Case cases[] = {
        {"007", "no exception"},
        {"-0", "no exception"},
        {"1.", "Invalid ghost decimal"},
        {".5", "Invalid ghost number"},
        {"+1", "Invalid ghost number"},
        {"-", "Invalid ghost number"},
        {"1e3", "Invalid ghost numeric suffix"},
        {"1.5x", "Invalid ghost numeric suffix"},
        {"1-", "Invalid ghost numeric suffix"},
        {"3000000", "Original var conversion exceeds supported signed range"},
        {"", "Invalid or truncated ghost token"},
        {"123456789012345678901234567890123", "Invalid or truncated ghost token"},
    };
    for (const Case& c : cases) {
        GhostTextTokens tokens = two_sample_tokens();
        tokens.numbers[12] = c.text;  // x of the first sample
        EXPECT_EQ(message_of([&] { parse(test::encode_ghost_text(tokens)); }), c.message) << c.text;
    }
    GhostTextTokens tokens = two_sample_tokens();
    tokens.numbers[12] = "007";
    // "007" reads as 7 units, 7168 raw.
    EXPECT_EQ(parse(test::encode_ghost_text(tokens)).samples[0].x.raw(), 7168);
    tokens.numbers[12] = "3000000";
    // A range error is a std::out_of_range, unlike the std::invalid_argument thrown for malformed
    // text.
    EXPECT_THROW(parse(test::encode_ghost_text(tokens)), std::out_of_range);
}

TEST(GhostText, MalformedTextsAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        void (*change)(GhostTextTokens&);
        const char* message;
    };
    // Each case changes one token of the valid two-sample text. numbers[18] and numbers[20] are
    // the first sample's action and form, numbers[21] is the second sample's time, and numbers[10]
    // is the last checkpoint. Action and form must be integers from 0 to 11, and form 2 then fails
    // the record check for regular and sentinel samples alike. Padding of 3 characters is refused
    // as padding, but padding of 24 is refused as a token.
    const Case cases[] = {
        {"short padding", [](GhostTextTokens& t) { t.padding[1] = std::string("ABC"); },
         "Invalid original ghost padding"},
        {"long padding", [](GhostTextTokens& t) { t.padding[0] = std::string(24, 'A'); },
         "Invalid or truncated ghost token"},
        {"blank in padding", [](GhostTextTokens& t) { t.padding[2] = std::string("LO AL"); },
         "Invalid ghost encoded character"},
        {"two-character key", [](GhostTextTokens& t) { t.key = std::string("KK"); },
         "Invalid or truncated ghost token"},
        {"key outside alphabet", [](GhostTextTokens& t) { t.key = std::string("#"); },
         "Invalid ghost encoded character"},
        {"long name", [](GhostTextTokens& t) { t.name = std::string(129, 'a'); }, "Invalid or truncated ghost token"},
        {"empty name", [](GhostTextTokens& t) { t.name.clear(); }, "Invalid or truncated ghost token"},
        {"signature", [](GhostTextTokens& t) { t.numbers[0] = std::string("20060"); },
         "Invalid original local ghost signature"},
        {"action 12", [](GhostTextTokens& t) { t.numbers[18] = std::string("12"); }, "Invalid ghost integer field"},
        {"action -1", [](GhostTextTokens& t) { t.numbers[18] = std::string("-1"); }, "Invalid ghost integer field"},
        {"action 1.5", [](GhostTextTokens& t) { t.numbers[18] = std::string("1.5"); }, "Invalid ghost integer field"},
        {"form 12", [](GhostTextTokens& t) { t.numbers[20] = std::string("12"); }, "Invalid ghost integer field"},
        {"regular form 2", [](GhostTextTokens& t) { t.numbers[20] = std::string("2"); }, "Invalid ghost record fields"},
        {"sentinel form 2", [](GhostTextTokens& t) { t.numbers.back() = std::string("2"); },
         "Invalid ghost record fields"},
        {"sentinel percent", [](GhostTextTokens& t) { t.numbers[t.numbers.size() - 2] = std::string("100.001"); },
         "Invalid ghost record fields"},
        {"line break after", [](GhostTextTokens& t) { t.trailing = std::string("\n"); },
         "Trailing ghost data after sentinel"},
        {"stops after a sample", [](GhostTextTokens& t) { t.numbers.resize(t.numbers.size() - 10); },
         "Invalid or truncated ghost token"},
        {"stops inside a sample", [](GhostTextTokens& t) { t.numbers.resize(t.numbers.size() - 3); },
         "Invalid or truncated ghost token"},
        {"first sample is the sentinel",
         [](GhostTextTokens& t) {
             // Only the header is kept, and a sample with time -1 is appended, so the sentinel
             // comes first and the track has no samples.
             t.numbers.resize(11);
             auto closing = sample_texts("-1");
             t.numbers.insert(t.numbers.end(), closing.begin(), closing.end());
         },
         "Invalid ghost record metadata"},
        {"first time not 0", [](GhostTextTokens& t) { t.numbers[11] = std::string("0.500"); },
         "Invalid ghost record metadata"},
        {"time beyond total", [](GhostTextTokens& t) { t.numbers[21] = std::string("2.500"); },
         "Ghost timestamps are not strictly increasing"},
        {"checkpoint beyond total", [](GhostTextTokens& t) { t.numbers[10] = std::string("3"); },
         "Invalid ghost checkpoint times"},
        {"total time 0", [](GhostTextTokens& t) { t.numbers[1] = std::string("0"); }, "Invalid ghost record metadata"},
    };
    for (const Case& c : cases) {
        GhostTextTokens tokens = two_sample_tokens();
        c.change(tokens);
        EXPECT_EQ(message_of([&] { parse(test::encode_ghost_text(tokens)); }), c.message) << c.what;
    }
    // A character outside the alphabet inside an encoded number token.
    std::string text = test::encode_ghost_text(two_sample_tokens());
    // The last character is the closing '~', so the one before it lies inside the final encoded
    // number.
    text[text.size() - 2] = ' ';
    EXPECT_EQ(message_of([&] { parse(text); }), "Invalid ghost encoded character");
    // Empty input and input of 2097153 bytes fail the size check before any token is read.
    EXPECT_EQ(message_of([&] { parse(""); }), "Invalid ghost file size");
    EXPECT_EQ(message_of([&] { parse(std::string(2097153, 'A')); }), "Invalid ghost file size");
    // A header alone fails at the first missing token.
    EXPECT_EQ(message_of([&] { parse("VRELRC~GHOST~LOCAL~"); }), "Invalid or truncated ghost token");
    EXPECT_THROW(parse("ABC~"), std::invalid_argument);
}

// 21 and 22 raw are strictly increasing for the writer, but both round to 0.021 in the text, so
// only the reader sees equal times.
TEST(GhostText, TimesThatCollapseInTheTextAreRefusedOnlyByTheReader) {
    GhostTrack track = small_track();
    track.samples[1].time = Var(21);
    track.samples[2].time = Var(22);
    const std::string text = serialize_ghost(track);
    EXPECT_EQ(message_of([&] { parse(text); }), "Ghost timestamps are not strictly increasing");
}

TEST(GhostText, CapacityAndNameLimits) {
    GhostTrack track = small_track();
    track.samples.clear();
    // The track has 4999 samples 512 raw apart. All checkpoints are 0, so they stay within the
    // total time.
    for (std::int32_t i = 0; i < 4999; ++i) track.samples.push_back(sample_at(i * 512, i));
    track.total_time = track.samples.back().time;
    track.checkpoints.fill(Var(0));
    const std::string text = serialize_ghost(track);
    // Even the longest allowed track writes under 1 MiB.
    EXPECT_LT(text.size(), std::size_t{1} << 20);
    EXPECT_EQ(message_of([&] { parse(text, 4998); }), "Ghost loader capacity exceeded");
    EXPECT_EQ(parse(text, 4999).samples.size(), 4999u);
    // Adding a 5000th sample makes the writer refuse the whole track as metadata.
    track.samples.push_back(sample_at(4999 * 512, 0));
    EXPECT_EQ(message_of([&] { serialize_ghost(track); }), "Invalid ghost record metadata");

    track = small_track();
    // 128 characters is the longest allowed name, and '}' is the top of the alphabet.
    track.name = std::string(128, '}');
    EXPECT_EQ(parse(serialize_ghost(track)).name, track.name);
}

TEST(GhostText, TheWriterRefusesInvalidTracksWithTheirMessage) {
    struct Case {
        const char* what;
        void (*change)(GhostTrack&);
        const char* message;
    };
    // Names must be 1 to 128 characters long, and a blank or a '~' is refused. Samples must start
    // at time 0. Checkpoints stay within 0 to the total time and do not decrease. Action runs from
    // 0 to 11, percent from 0 to 102400, and form is 0 or 1. Times must rise strictly up to the
    // total time, and a negative time fails as a record field.
    const Case cases[] = {
        {"empty name", [](GhostTrack& t) { t.name.clear(); }, "Invalid ghost name length"},
        {"129 characters", [](GhostTrack& t) { t.name.assign(129, 'a'); }, "Invalid ghost name length"},
        {"blank in name", [](GhostTrack& t) { t.name = std::string("Ali Veli"); },
         "Ghost name is not original-codec representable"},
        {"tilde in name", [](GhostTrack& t) { t.name = std::string("a~"); },
         "Ghost name is not original-codec representable"},
        {"total time 0", [](GhostTrack& t) { t.total_time = Var(0); }, "Invalid ghost record metadata"},
        {"no samples", [](GhostTrack& t) { t.samples.clear(); }, "Invalid ghost record metadata"},
        {"first time not 0", [](GhostTrack& t) { t.samples[0].time = Var(1); }, "Invalid ghost record metadata"},
        {"negative checkpoint", [](GhostTrack& t) { t.checkpoints[0] = Var(-1); }, "Invalid ghost checkpoint times"},
        {"checkpoint beyond total", [](GhostTrack& t) { t.checkpoints[8] = Var(4097); },
         "Invalid ghost checkpoint times"},
        {"decreasing checkpoint", [](GhostTrack& t) { t.checkpoints[3] = Var(1023); },
         "Invalid ghost checkpoint times"},
        {"action 12", [](GhostTrack& t) { t.samples[1].action = 12; }, "Invalid ghost record fields"},
        {"action -1", [](GhostTrack& t) { t.samples[1].action = -1; }, "Invalid ghost record fields"},
        {"percent over 100", [](GhostTrack& t) { t.samples[1].percent = Var(102401); }, "Invalid ghost record fields"},
        {"negative percent", [](GhostTrack& t) { t.samples[1].percent = Var(-1); }, "Invalid ghost record fields"},
        {"form 2", [](GhostTrack& t) { t.samples[1].form = 2; }, "Invalid ghost record fields"},
        {"equal times", [](GhostTrack& t) { t.samples[2].time = Var(512); },
         "Ghost timestamps are not strictly increasing"},
        {"time beyond total", [](GhostTrack& t) { t.samples[3].time = Var(4097); },
         "Ghost timestamps are not strictly increasing"},
        {"negative time", [](GhostTrack& t) { t.samples[1].time = Var(-5); }, "Invalid ghost record fields"},
    };
    for (const Case& c : cases) {
        GhostTrack track = small_track();
        c.change(track);
        EXPECT_EQ(message_of([&] { serialize_ghost(track); }), c.message) << c.what;
        // validate_track refuses every track the writer refuses, always with
        // std::invalid_argument.
        EXPECT_THROW(validate_track(track), std::invalid_argument) << c.what;
    }
    GhostTrack edges = small_track();
    // Checkpoints may sit on both ends of their range: all 0, or all at the total time.
    edges.checkpoints.fill(Var(0));
    EXPECT_NO_THROW(validate_track(edges));
    edges.checkpoints.fill(edges.total_time);
    EXPECT_NO_THROW(validate_track(edges));
}

TEST(GhostText, TheClosingSampleRepeatsTheLastSample) {
    const GhostTrack track = small_track();
    const GhostTextTokens tokens = test::decode_ghost_text(serialize_ghost(track));
    // The count is eleven header numbers, ten per sample, and ten more for the closing sample.
    ASSERT_EQ(tokens.numbers.size(), 11u + 10u * (track.samples.size() + 1));
    const auto last = tokens.numbers.end() - 20;
    const auto closing = tokens.numbers.end() - 10;
    EXPECT_EQ(*closing, std::to_string(ghost_format::sentinel_time));
    // Apart from its time, the closing sample copies the nine other fields of the last sample.
    EXPECT_TRUE(std::equal(last + 1, last + 10, closing + 1));
}

}  // namespace
}  // namespace vrel::game
