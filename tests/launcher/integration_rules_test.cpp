// The rules a finished game child and the saved settings are judged by.
#include "core/integration_rules.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QByteArray OriginalConf =
    "version 1\n"
    "game_dir \"/tmp/a b/\\\"q\\\"\"\n"
    "renderer \"opengl\"\n"
    "width 640\nheight 480\nfullscreen off\nvsync off\nframe_limit 75\nrt_effects 0\nquality original\n";

// Parses the original run's file and checks that the result holds exactly the expected keys: equal
// sizes plus containsAll leave no room for an extra or a missing key. It then shows that one extra
// msaa line matches the expected settings for a "samples" override of 2.
TEST(IntegrationRules, RuntimeConfOfAnOriginalRunMatchesTheExpectedSettings) {
    QJsonObject settings;
    ASSERT_TRUE(parseRuntimeConf(OriginalConf, settings));
    // The game_dir value is quoted and holds a space and escaped quotes, so the parser must drop
    // the outer quotes and turn each \" into ".
    EXPECT_EQ(settings.value(u"game_dir").toString(), QStringLiteral("/tmp/a b/\"q\""));
    const QJsonObject expected = expectedRuntimeSettings({{"preset", "original"}}, QStringLiteral("/tmp/a b/\"q\""));
    EXPECT_EQ(settings.size(), expected.size());
    EXPECT_TRUE(containsAll(settings, expected));

    QJsonObject withOverride;
    // Appending "msaa 2" adds a single key, and the parse must still accept the whole text.
    ASSERT_TRUE(parseRuntimeConf(OriginalConf + "msaa 2\n", withOverride));
    const QJsonObject expectedOverride =
        expectedRuntimeSettings({{"preset", "original"}, {"samples", 2}}, QStringLiteral("/tmp/a b/\"q\""));
    // The graphics request names the override "samples", but the expected runtime settings carry
    // it under the key msaa.
    EXPECT_EQ(expectedOverride.value(u"msaa").toInt(), 2);
    EXPECT_TRUE(withOverride.size() == expectedOverride.size() && containsAll(withOverride, expectedOverride));
}

// Each case is a whole file text paired with whether parseRuntimeConf accepts it. Cases built on
// OriginalConf are valid apart from the appended line, so that line alone decides the outcome. For
// example, "width 640" is refused only because width already appears earlier. The exposure bound
// includes 10 itself, and -1e1 (that is -10) is accepted in exponent form.
TEST(IntegrationRules, RuntimeConfRefusals) {
    const struct {
        const char* what;
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"material override line", OriginalConf + "material_override \"x\" 1\n", false},
        {"repeated key", OriginalConf + "width 640\n", false},
        {"msaa 3", OriginalConf + "msaa 3\n", false},
        {"exposure beyond 10", OriginalConf + "exposure_ev 10.5\n", false},
        {"exposure at 10", OriginalConf + "exposure_ev 10\n", true},
        {"exposure exponent form", OriginalConf + "exposure_ev -1e1\n", true},
        {"exposure not finite", OriginalConf + "exposure_ev inf\n", false},
        {"unquoted game_dir", "game_dir /tmp/x\n", false},
        {"unclosed string", "renderer \"opengl\n", false},
        {"text glued to a string", "renderer \"opengl\"x\n", false},
        {"key without value", "version\n", false},
        {"word outside its set", "post_aa smaa\n", false},
        {"on/off only", "vsync yes\n", false},
        {"source selector range", "source_stq 3\nsource_atq 3\n", false},
        {"integer beyond 32 bits", "width 4294967296\n", false},
        {"rt_effects range", "rt_effects 8\n", false},
        {"empty file", "", true},
        {"trailing white space", "version 1 \n\n\t", true},
    };
    // A fresh object for each case, so keys from an earlier parse cannot leak into a later one.
    for (const auto& c : cases) {
        QJsonObject settings;
        EXPECT_EQ(parseRuntimeConf(c.text, settings), c.accepted) << c.what;
    }
    // A key the expected settings lack fails the comparison though it parses.
    QJsonObject extra;
    // "off" is within post_aa's set, unlike "smaa" above, so this text parses but adds a key.
    ASSERT_TRUE(parseRuntimeConf(OriginalConf + "post_aa off\n", extra));
    const QJsonObject expected = expectedRuntimeSettings({{"preset", "original"}}, QStringLiteral("/tmp/a b/\"q\""));
    // The differing size alone is enough for the size-plus-containsAll comparison used above to
    // fail.
    EXPECT_NE(extra.size(), expected.size());
}

// overrideCandidate picks one setting to change from the capability object. fxaa wins over ssao;
// with fxaa false, ssao wins over a sample count. Sample counts offer 2 only when the list holds
// 2. With [1, 4], shadows "low" is chosen once cascades and size are at least 1. A zero shadow
// size offers nothing, and a string "true" does not count as fxaa support.
TEST(IntegrationRules, OverrideCandidatesInOrder) {
    const struct {
        const char* capabilities;
        const char* key;  // nullptr: nothing to offer
        QJsonValue value;
    } cases[] = {
        {R"({"fxaa": true, "ssao": true})", "post_aa", "fxaa"},
        {R"({"fxaa": false, "ssao": true, "sample_counts": [1, 2, 4]})", "ssao", true},
        {R"({"bloom": true})", "bloom", true},
        {R"({"sample_counts": [1, 2, 4]})", "samples", 2},
        {R"({"sample_counts": [1, 4], "max_shadow_cascades": 1, "max_shadow_size": 1})", "shadows", "low"},
        {R"({"max_shadow_cascades": 4, "max_shadow_size": 0})", nullptr, {}},
        {R"({"fxaa": "true", "sample_counts": [1]})", nullptr, {}},
    };
    for (const auto& c : cases) {
        // The capability text is parsed on the spot; the same parsed object is what the function
        // sees.
        const auto found = overrideCandidate(QJsonDocument::fromJson(c.capabilities).object());
        if (c.key == nullptr) {
            EXPECT_FALSE(found.has_value()) << c.capabilities;
            continue;
        }
        // ASSERT ends this test before found is dereferenced on the next lines.
        ASSERT_TRUE(found.has_value()) << c.capabilities;
        EXPECT_EQ(found->key, QString::fromLatin1(c.key)) << c.capabilities;
        EXPECT_EQ(found->value, c.value) << c.capabilities;
    }
}

// An override turns effective_preset into "custom" but keeps "original" as requested_preset. The
// block below shows that containsAll checks only the second object's keys, against the first.
TEST(IntegrationRules, ExpectedResolvedGraphics) {
    const QJsonObject original = expectedResolved({{"preset", "original"}});
    EXPECT_EQ(original.value(u"effective_preset").toString(), QStringLiteral("original"));
    const QJsonObject custom = expectedResolved({{"preset", "original"}, {"samples", 2}});
    EXPECT_EQ(custom.value(u"effective_preset").toString(), QStringLiteral("custom"));
    EXPECT_EQ(custom.value(u"requested_preset").toString(), QStringLiteral("original"));
    EXPECT_EQ(custom.value(u"samples").toInt(), 2);
    // A number equals the same number written as a decimal.
    QJsonObject drawn = original;
    drawn.insert("exposure_ev", 0.0);
    // A key absent from the expected object is ignored, so the check is one-way.
    drawn.insert("extra", "ignored");
    EXPECT_TRUE(containsAll(drawn, original));
    // The original's samples value differs from 2, since the custom case above differs from it in
    // samples, so replacing it makes the check fail.
    drawn.insert("samples", 2);
    EXPECT_FALSE(containsAll(drawn, original));
}

// graphicsMatch accepts the saved window settings of the original run (640x480, frame limit 75,
// vsync and fullscreen off). Each entry of the loop changes one key and must be refused. The
// string "false" is not taken for false, and a null vsync is refused too.
TEST(IntegrationRules, SavedWindowSettings) {
    const QJsonObject saved{{"width", 640}, {"height", 480}, {"frame_limit", 75}, {"vsync", false}, {"fullscreen", false}};
    EXPECT_TRUE(graphicsMatch(saved));
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QJsonValue>>{
             {"width", 641}, {"frame_limit", 0}, {"vsync", true}, {"fullscreen", "false"}, {"vsync", QJsonValue()}}) {
        // A fresh copy per change keeps exactly one key different from the accepted settings.
        QJsonObject changed = saved;
        changed.insert(QString::fromLatin1(key), value);
        EXPECT_FALSE(graphicsMatch(changed)) << key;
    }
}

}  // namespace
