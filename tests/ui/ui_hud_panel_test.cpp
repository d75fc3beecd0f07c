/*
 * Drives the race HUD through a test fixture and checks what each update leaves in its fields and
 * what a draw emits. Each test writes fields of the fixture's shared state and calls update one or
 * more times. It then reads the HUD's needle, gear and speed text, checkpoint light, visibility
 * flags, source panels or drawn quads. A changed state field shows in the HUD's fields only after
 * the next update, and draw reports what the last update computed. Fixed-point values use raw 1024
 * for one unit throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hud_fixture.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

using physics::Var;
using test::HudFixture;
using Flag = NativeHud::Flag;

// Packs a draw sequence from a high and a low part, with the high part in the upper 16 bits:
// seq(1, 44) is 65536 + 44 = 65580.
constexpr std::uint32_t seq(std::uint32_t high, std::uint32_t low) {
    return high * 65536u + low;
}

// Whole units as a fixed-point Var: whole(100) is raw 102400 and whole(-1) is raw -1024.
Var whole(int value) {
    return Var(value * 1024);
}

class HudTest : public ::testing::Test {
protected:
    // Starts the race and runs one update before each test, since a HUD that was never updated
    // draws nothing (see NothingIsDrawnBeforeTheFirstUpdate).
    HudTest() {
        f.start_race();
        f.update();
    }

    // One crossing of checkpoint 3 against the ghost record.
    void cross(Var delta, bool ghost = true, std::int32_t checkpoint = 3) {
        // The serial is bumped after the other fields are set, so the next update sees one new
        // crossing judged by these values; a second call restarts the light.
        f.state.ghost_active = ghost;
        f.state.split_checkpoint = checkpoint;
        f.state.checkpoint_delta_ticks = delta;
        ++f.state.checkpoint_serial;
    }

    // Draws the last update's HUD into a fresh quad list through a Painter over the fixture's
    // resources.
    std::vector<ImageQuad> draw() const {
        std::vector<ImageQuad> quads;
        Painter painter{&f.resources, &quads};
        hud.draw(painter);
        return quads;
    }

    HudFixture f;
    // Bound to the fixture's HUD; f is declared first, so it exists before this reference is
    // bound.
    NativeHud& hud = f.hud;
};

TEST_F(HudTest, TheNeedleRestsAt50AndClosesAQuarterOfItsGapEachUpdate) {
    // Raw 51200 is the rest angle of 50 units, and a stopped car reads "0" in neutral.
    EXPECT_EQ(hud.needle_angle, Var(51200));
    EXPECT_EQ(hud.speed(), "0");
    EXPECT_EQ(hud.gear_char, 'N');

    // 100.0 turns the target 79.98 degrees (100 x raw 819) below the rest.
    f.state.arac_ivme = whole(100);
    // Each speed unit is raw 819 of angle below the rest angle: 51200 - 81900 = -30700.
    const Var target(51200 - 100 * 819);
    ASSERT_EQ(target, Var(-30700));
    f.update();
    // A quarter of the 81900 gap is 20475, so the needle moves to 30725.
    EXPECT_EQ(hud.needle_angle, Var(51200 - 81900 / 4));
    f.update();
    // The gap is now 30725 + 30700 = 61425, and a quarter of it truncates to 15356, which gives
    // 15369.
    EXPECT_EQ(hud.needle_angle, Var(30725 - 61425 / 4));
    EXPECT_EQ(hud.speed(), "79");

    // The gap keeps shrinking toward the target, never past it, until a
    // quarter of it truncates to nothing: the needle rests 3 raw short.
    Var gap = target - hud.needle_angle;
    // Sixty updates are enough for the gap to shrink to 3, where 3 / 4 truncates to 0 and the
    // needle stops.
    for (int i = 0; i < 60; ++i) {
        f.update();
        const Var next = target - hud.needle_angle;
        EXPECT_LE(next, Var(0));
        EXPECT_GE(next, gap);
        gap = next;
    }
    EXPECT_EQ(hud.needle_angle, target + Var(3));

    // A reverse speed counts by its size.
    f.state.arac_ivme = whole(-100);
    // The target for -100 equals the target for 100, so the needle stays put.
    f.update();
    EXPECT_EQ(hud.needle_angle, target + Var(3));
    EXPECT_EQ(hud.speed(), "79");
}

TEST_F(HudTest, AboveAbout350TheNeedleSitsOnAFloorThatTremblesBetweenMinus230AndMinus233) {
    // At 400 units the needle cannot reach its target and settles on the floor; after 40 updates
    // the speed reads 319.
    f.state.arac_ivme = whole(400);
    f.update(40);
    EXPECT_EQ(hud.speed(), "319");
    std::set<std::int32_t> angles;
    for (int i = 0; i < 64; ++i) {
        // Read before the update: the angle this update lands on must equal the floor that the
        // update before computed.
        const Var floor = hud.needle_floor;
        f.update();
        EXPECT_GE(hud.needle_angle, Var(-233 * 1024));
        EXPECT_LE(hud.needle_angle, Var(-230 * 1024));
        // The floor in force is the one the previous update computed.
        EXPECT_EQ(hud.needle_angle, floor);
        angles.insert(hud.needle_angle.raw());
    }
    // More than four distinct angles in 64 updates shows that the floor moves rather than resting
    // on one value.
    EXPECT_GT(angles.size(), 4u);
}

TEST_F(HudTest, ACrossingShowsGreenAtOrAheadOfTheRecordRedBehindItAndNothingWithoutAGhost) {
    struct Case {
        Var delta;
        bool ghost;
        std::int32_t checkpoint;
        bool shown;
        bool green;
    };
    // A delta at or below zero is green and one above zero is red. Checkpoints 1, 3 and 9 show,
    // while no ghost, checkpoint 0 or checkpoint 10 shows nothing.
    const Case cases[] = {
        {Var(0), true, 3, true, true},    {Var(-2048), true, 1, true, true}, {Var(1024), true, 9, true, false},
        {Var(0), false, 3, false, false}, {Var(0), true, 0, false, false},   {Var(0), true, 10, false, false},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no light state carries over between cases.
        HudFixture g;
        g.start_race();
        g.update();
        g.state.ghost_active = c.ghost;
        g.state.split_checkpoint = c.checkpoint;
        g.state.checkpoint_delta_ticks = c.delta;
        ++g.state.checkpoint_serial;
        g.update();
        SCOPED_TRACE(c.checkpoint);
        EXPECT_EQ(g.hud.visible[Flag::checkpoint_light], c.shown);
        // State 1 is sliding in; a crossing that is not shown leaves the light idle at 0.
        EXPECT_EQ(g.hud.light_state, c.shown ? 1 : 0);
        if (!c.shown) continue;
        EXPECT_EQ(g.hud.light_green, c.green);
        // Panel 5 is the checkpoint light, and its width follows whichever image the colour
        // picked.
        const SourcePanelPickState& light = g.hud.source_panels()[5];
        const std::uint32_t image = c.green ? g.hud.checkpoint_green_image : g.hud.checkpoint_red_image;
        EXPECT_EQ(g.hud.panel_images[5], image);
        EXPECT_EQ(light.width, g.resources.images[image].width);
        EXPECT_TRUE(light.visible);
    }
}

TEST_F(HudTest, TheLightSlidesInAnEighthAnUpdateHoldsAbout97UpdatesAndSlidesOut) {
    // A crossing exactly on the record, so the light is green.
    cross(Var(0));
    // Slide in: from -39 canvas units (sy is 1.0 at this tier) up to 0.
    for (int k = 0; k <= 8; ++k) {
        f.update();
        EXPECT_EQ(hud.light_state, NativeHud::sliding_in);
        // -39936 is -39 units. Each of the eight steps adds 4992, an eighth of that, and the
        // offset reaches 0 at k = 8.
        EXPECT_EQ(hud.light_offset, Var(-39936 + 4992 * k)) << k;
        EXPECT_EQ(hud.source_panels()[5].y, hud.light_offset);
        // The split text waits until the light has fully arrived.
        EXPECT_FALSE(hud.visible[Flag::split_text]);
    }
    int holding = 0;
    // Counts the updates that stay holding; the update that leaves holding breaks out and is
    // already the first slide-out step.
    while (true) {
        f.update();
        if (hud.light_state != NativeHud::holding) break;
        ++holding;
        EXPECT_EQ(hud.light_offset, Var(0));
        EXPECT_TRUE(hud.visible[Flag::split_text]);
    }
    EXPECT_EQ(holding, 97);
    // Slide out the same way, the split text gone.
    EXPECT_FALSE(hud.visible[Flag::split_text]);
    for (int k = 0; k <= 8; ++k) {
        // k = 0 checks the update that ended the loop above, so only the later steps need an
        // update of their own.
        if (k > 0) f.update();
        EXPECT_EQ(hud.light_state, NativeHud::sliding_out);
        // Mirrors the slide in: the light moves 4992 raw further up each update and reaches -39936
        // at k = 8.
        EXPECT_EQ(hud.light_offset, Var(-4992 * k)) << k;
    }
    // One more update after the light is fully out returns it to idle and hides it.
    f.update();
    EXPECT_EQ(hud.light_state, NativeHud::idle);
    EXPECT_FALSE(hud.visible[Flag::checkpoint_light]);
}

TEST_F(HudTest, ANewCrossingRestartsTheSlideInAndAGhostResetClearsTheLight) {
    cross(Var(0));
    // Twenty updates are more than the nine slide-in steps, so the light is holding.
    f.update(20);
    ASSERT_EQ(hud.light_state, NativeHud::holding);
    // A second crossing, this time one unit behind the record.
    cross(Var(1024));
    f.update();
    EXPECT_EQ(hud.light_state, NativeHud::sliding_in);
    // The slide restarts from the top at -39936, and the colour turns red.
    EXPECT_EQ(hud.light_offset, Var(-39936));
    EXPECT_FALSE(hud.light_green);

    // A ghost reset clears the light at once, with no slide out, and also hides the split text.
    f.state.ghost_reset_ok = Var(1024);
    f.update();
    EXPECT_EQ(hud.light_state, NativeHud::idle);
    EXPECT_FALSE(hud.visible[Flag::checkpoint_light]);
    EXPECT_FALSE(hud.visible[Flag::split_text]);
}

TEST(HudTierTest, TheLightsTravelScalesWithTheTier) {
    // Tier 3, where the vertical scale is raw 1366.
    HudFixture f(3);
    f.start_race();
    f.update();
    f.state.ghost_active = true;
    f.state.split_checkpoint = 2;
    ++f.state.checkpoint_serial;
    // -39 units times raw 1366 is -53274 raw, the offset of the first slide-in step at this tier.
    f.update();
    EXPECT_EQ(f.hud.light_offset, Var(-39936 * 1366 / 1024));  // sy is raw 1366 at tier 3
}

TEST_F(HudTest, TheGearShowsNeutralTheForwardGearsAndReverseAndIgnoresOtherValues) {
    struct Case {
        Var gear;
        char shown;
    };
    // The cases run in order on one fixture, so an ignored value shows as the previous case's
    // character staying: 6 and raw 2560 keep '3', and -1 keeps '1'. 7 shows 'R' and 0 shows 'N'.
    const Case cases[] = {
        {whole(3), '3'}, {whole(6), '3'}, {Var(2560), '3'}, {whole(7), 'R'},
        {whole(0), 'N'}, {whole(5), '5'}, {whole(1), '1'},  {whole(-1), '1'},
    };
    for (const Case& c : cases) {
        f.state.arac_vites_no = c.gear;
        f.update();
        EXPECT_EQ(hud.gear_char, c.shown) << c.gear.raw();
        // The raw gear is recorded even when its character is ignored.
        EXPECT_EQ(hud.last_gear, c.gear);
    }
}

TEST(HudTierTest, TheTurboBarIsTheAmountOver300TimesTheScaleAndHidesBelowAPixel) {
    struct Case {
        int tier;
        Var amount;
        bool shown;
        Var scale;
    };
    // The scale is the amount / 300 times the tier's scale. 300 at tier 1 gives raw 799, and 150
    // at tier 3 gives half of 1.25, which is 640. 2 at tier 2 gives 2048 / 300, truncated to 6.
    // Hidden cases keep the starting scale of raw 1024.
    const Case cases[] = {
        {2, Var(0), false, Var(1024)},   {2, whole(300), true, Var(1024)}, {1, whole(300), true, Var(799)},
        {3, whole(150), true, Var(640)}, {2, whole(1), false, Var(1024)},  {2, whole(2), true, Var(6)},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case at the case's tier, updated once.
        HudFixture f(c.tier);
        f.start_race();
        f.state.turbo_ekle_miktar = c.amount;
        f.update();
        SCOPED_TRACE(c.amount.raw());
        EXPECT_EQ(f.hud.visible[Flag::turbo_bar], c.shown);
        EXPECT_EQ(f.hud.turbo_scale, c.scale);
        // Panel 2, the turbo panel, carries the same scale on x.
        EXPECT_EQ(f.hud.source_panels()[2].scale_x, c.scale);
    }
}

TEST_F(HudTest, AFreezeKeepsTheReadoutsAfterOneMoreComputationAndItsReleaseOnlyClearsTheHold) {
    f.state.arac_ivme = whole(100);
    f.update();
    const Var moving = hud.needle_angle;
    // The update that sees the freeze still computes once more, so the needle moves past its
    // previous angle.
    f.state.freeze_mode = Var(1024);
    f.update();
    const Var frozen = hud.needle_angle;
    EXPECT_LT(frozen, moving);
    EXPECT_TRUE(hud.hold);
    f.state.arac_vites_no = whole(4);
    f.state.arac_ivme = whole(200);
    // Five updates under the hold change neither the needle, the gear nor the speed, though the
    // inputs moved to gear 4 and 200.
    f.update(5);
    EXPECT_EQ(hud.needle_angle, frozen);
    EXPECT_EQ(hud.gear_char, 'N');
    EXPECT_EQ(hud.speed(), "79");

    f.state.freeze_mode = Var(0);
    // The release update only clears the hold, and the needle still shows the frozen angle.
    f.update();
    EXPECT_FALSE(hud.hold);
    EXPECT_EQ(hud.needle_angle, frozen);
    // Only the update after that reads the new inputs: gear 4, and 200 units shows 159.
    f.update();
    EXPECT_LT(hud.needle_angle, frozen);
    EXPECT_EQ(hud.gear_char, '4');
    EXPECT_EQ(hud.speed(), "159");
}

TEST_F(HudTest, LeavingTheRaceRearmsTheStartingReadoutsAndVisibility) {
    f.state.arac_ivme = whole(100);
    f.state.arac_vites_no = whole(2);
    // Three updates moving in gear 2. Then lap_text is hidden by hand, to see whether leaving the
    // race brings it back.
    f.update(3);
    hud.visible[Flag::lap_text] = false;
    // Closing the in-game panel marks the HUD as not started and its visibility as not ready.
    f.state.oyunici_panel_acik = Var(0);
    f.update();
    EXPECT_FALSE(hud.started);
    EXPECT_FALSE(hud.visibility_ready);
    f.state.arac_ivme = Var(0);
    f.state.oyunici_panel_acik = Var(1024);
    // Reopening starts over: a stopped car rests the needle at raw 51200, and lap_text shows
    // again.
    f.update();
    EXPECT_EQ(hud.needle_angle, Var(51200));
    // The gear was forgotten, so the same gear shows again at once.
    EXPECT_EQ(hud.last_gear, whole(2));
    EXPECT_EQ(hud.gear_char, '2');
    f.state.arac_vites_no = Var(0);
    // Neutral now shows 'N', so gear changes are read again after the restart.
    f.update();
    EXPECT_EQ(hud.gear_char, 'N');
    EXPECT_TRUE(hud.visible[Flag::lap_text]);
}

TEST_F(HudTest, TheGaugeByteShowsOrHidesTheSpeedReadoutsAndTheMeshes) {
    const std::array<Flag, 4> readouts{Flag::gear_letter, Flag::speed_digits, Flag::speed_ring, Flag::speed_base};
    // All four readouts show at the start, and the fill mesh is not hidden.
    for (const Flag fl : readouts) EXPECT_TRUE(hud.visible[fl]);
    EXPECT_FALSE(hud.visible[Flag::fill_mesh_hidden]);
    f.state.turbo_ekle_miktar = whole(300);
    // With the gauge byte off, the readouts hide, both mesh-hidden flags go on and turbo is
    // disabled, even though 300 units of turbo would show the bar.
    f.state.race_camera_flag = false;
    f.update();
    for (const Flag fl : readouts) EXPECT_FALSE(hud.visible[fl]);
    EXPECT_TRUE(hud.visible[Flag::fill_mesh_hidden]);
    EXPECT_TRUE(hud.visible[Flag::needle_mesh_hidden]);
    EXPECT_FALSE(hud.turbo_enabled);
    // The turbo bar's own flag is set, but the bar is not drawn without the gauge.
    EXPECT_TRUE(hud.visible[Flag::turbo_bar]);
    // No drawn quad uses the turbo image.
    for (const ImageQuad& q : draw()) EXPECT_NE(q.image, hud.turbo_image);

    f.state.race_camera_flag = true;
    // With the gauge back on, the readouts show again and, with turbo still at 300, the turbo
    // image is drawn.
    f.update();
    for (const Flag fl : readouts) EXPECT_TRUE(hud.visible[fl]);
    EXPECT_FALSE(hud.visible[Flag::needle_mesh_hidden]);
    const auto quads = draw();
    EXPECT_TRUE(
        std::any_of(quads.begin(), quads.end(), [&](const ImageQuad& q) { return q.image == hud.turbo_image; }));
}

TEST_F(HudTest, AContextChangeSavesAndHidesTheHudAndTheRestoreBringsItBack) {
    const auto shown = hud.visible;
    // A new HUD generation counts as a context change.
    f.state.hud_generation = 7;
    f.update();
    // The visibility from before the change is saved as it was.
    EXPECT_EQ(hud.saved_visible, shown);
    // Everything is hidden except the two mesh-hidden flags, which are set so that the meshes stay
    // hidden too.
    for (std::size_t i = 0; i < NativeHud::flag_count; ++i)
        EXPECT_EQ(hud.visible[i], i == Flag::fill_mesh_hidden || i == Flag::needle_mesh_hidden) << i;
    EXPECT_TRUE(draw().empty());

    f.state.race_camera_flag = false;
    f.state.hud_visible = false;
    // The restore brings back the saved flags and writes both state flags back to true, so drawing
    // resumes.
    hud.restore_source_panels(f.state);
    EXPECT_EQ(hud.visible, shown);
    EXPECT_TRUE(f.state.race_camera_flag);
    EXPECT_TRUE(f.state.hud_visible);
    EXPECT_FALSE(draw().empty());
}

TEST_F(HudTest, TheRestoreReportsTheHudShownUnlessBothMeshesAndEverythingElseAreHidden) {
    struct Case {
        bool fill_hidden;
        bool needle_hidden;
        bool lap;
        bool shown;
    };
    // The HUD counts as shown unless both mesh-hidden flags are set and every other saved flag,
    // here lap_text, is clear.
    const Case cases[] = {
        {false, true, false, true},
        {true, false, false, true},
        {true, true, false, false},
        {true, true, true, true},
    };
    for (const Case& c : cases) {
        // Each case overwrites the whole saved set, so no case leaks into the next.
        hud.saved_visible.fill(false);
        hud.saved_visible[Flag::fill_mesh_hidden] = c.fill_hidden;
        hud.saved_visible[Flag::needle_mesh_hidden] = c.needle_hidden;
        hud.saved_visible[Flag::lap_text] = c.lap;
        hud.restore_source_panels(f.state);
        EXPECT_EQ(f.state.hud_visible, c.shown);
        EXPECT_FALSE(f.state.race_camera_flag);  // flag 8 was saved clear
    }
}

// Without start_race or any update, draw emits no quad.
TEST(HudDrawTest, NothingIsDrawnBeforeTheFirstUpdate) {
    HudFixture f;
    std::vector<ImageQuad> quads;
    Painter painter{&f.resources, &quads};
    f.hud.draw(painter);
    EXPECT_TRUE(quads.empty());
}

TEST_F(HudTest, ThePanelsAndTextsAreDrawnInTheSourceOrderAndPlaces) {
    f.state.arac_ivme = whole(100);
    // A three-letter name, so the name row draws three glyphs.
    f.state.player_name = "ADA";
    f.update();
    const auto quads = draw();
    const auto& images = f.resources.images;

    // Panels 49, 51, 52 and 48 (no turbo, no light yet); the speed ring and
    // base hang from the bottom-right corner, the right time panel from the right edge.
    ASSERT_GE(quads.size(), 4u);
    const ImageQuad& ring = quads[0];
    EXPECT_EQ(ring.image, hud.bakla_image);
    // The ring hangs from the corner at (1023, 767): its top left is that corner minus the image's
    // size.
    EXPECT_EQ(ring.x, 1023.0f - static_cast<float>(images[hud.bakla_image].width));
    EXPECT_EQ(ring.y, 767.0f - static_cast<float>(images[hud.bakla_image].height));
    EXPECT_EQ(ring.u_start, 1.0f);
    EXPECT_EQ(ring.v_start, 1.0f);
    EXPECT_EQ(ring.layer, 2);
    EXPECT_EQ(ring.sequence, seq(1, 44));
    EXPECT_EQ(quads[1].image, hud.time_right_image);
    EXPECT_EQ(quads[1].sequence, seq(1, 127));
    EXPECT_EQ(quads[2].image, hud.time_left_image);
    EXPECT_EQ(quads[2].x, 0.0f);
    EXPECT_EQ(quads[3].image, hud.taban_image);
    EXPECT_EQ(quads[3].layer, 3);
    EXPECT_EQ(quads[3].sequence, seq(1, 37));

    // Texts one quad a character, each at its row's place.
    struct Row {
        std::uint32_t sequence;
        std::size_t glyphs;
        float x;
        float y;
    };
    // Rows are picked out by sequence. An empty or hidden text draws no glyph, and its position is
    // not checked.
    const Row rows[] = {
        {seq(1, 195), 3, 18.0f, 5.0f},     // player name
        {seq(1, 211), 15, 18.0f, 31.0f},   // "REKOR --:--.---"
        {seq(1, 145), 0, 880.0f, 5.0f},    // record name, empty
        {seq(1, 162), 15, 880.0f, 31.0f},  // "ZAMAN 00:00.000"
        {seq(1, 178), 9, 880.0f, 56.0f},   // "TUR   1/2"
        {seq(1, 236), 0, 0.0f, 0.0f},      // the split, hidden
    };
    for (const Row& r : rows) {
        std::vector<ImageQuad> glyphs;
        std::copy_if(quads.begin(), quads.end(), std::back_inserter(glyphs),
                     [&](const ImageQuad& q) { return q.sequence == r.sequence; });
        ASSERT_EQ(glyphs.size(), r.glyphs) << r.sequence;
        if (glyphs.empty()) continue;
        EXPECT_EQ(glyphs[0].image, hud.time_font);
        EXPECT_EQ(glyphs[0].layer, 3);
        EXPECT_EQ(glyphs[0].x, r.x);
        EXPECT_EQ(glyphs[0].y, r.y);
        // Each time-font glyph is 9 by 19 at this tier.
        EXPECT_EQ(glyphs[0].width, 9.0f);
        EXPECT_EQ(glyphs[0].height, 19.0f);
    }

    // The digital speed and gear, centred and narrow (13-pixel cells, 12 apart).
    const ImageQuad& last = quads.back();
    EXPECT_EQ(last.image, hud.digital_font);
    EXPECT_EQ(last.sequence, seq(1, 112));
    EXPECT_EQ(last.x, 916.0f - 6.0f);
    EXPECT_EQ(last.y, 603.0f);
    // The speed "79" is the two quads before the gear. Two characters centred on 916 start 12 to
    // the left, at 904.
    const ImageQuad& tens = quads[quads.size() - 3];
    EXPECT_EQ(tens.sequence, seq(1, 94));
    EXPECT_EQ(tens.layer, 4);
    EXPECT_EQ(tens.x, 916.0f - 12.0f);
    EXPECT_EQ(tens.y, 697.0f);
}

TEST(HudDrawTest, TheTextOffsetsOfATierAreAddedAfterScalingAndTheReadoutOffsetsBefore) {
    HudFixture f(3);
    f.start_race();
    f.state.player_name = "ADA";
    f.update();
    std::vector<ImageQuad> quads;
    Painter painter{&f.resources, &quads};
    f.hud.draw(painter);
    const auto first = [&](std::uint32_t sequence) {
        const auto found =
            std::find_if(quads.begin(), quads.end(), [&](const ImageQuad& q) { return q.sequence == sequence; });
        return found == quads.end() ? ImageQuad{} : *found;
    };
    // Name: 5 x raw 1366 plus one canvas unit; lap: 56 x raw 1366 with no offset.
    EXPECT_EQ(first(seq(1, 195)).y, static_cast<float>(5 * 1366 + 1024) / 1024.0f);
    // 56 x 1366 = 76496 raw, about 74.70, with no offset.
    EXPECT_EQ(first(seq(1, 178)).y, static_cast<float>(56 * 1366) / 1024.0f);
    EXPECT_EQ(first(seq(1, 178)).x, 1100.0f);
    // Gear: 1.25 x (915 + 1), one 16-pixel narrow cell centred.
    EXPECT_EQ(first(seq(1, 112)).x, 1145.0f - 7.5f);
    EXPECT_EQ(first(seq(1, 112)).height, 21.0f);
}

TEST_F(HudTest, TheSixPanelsReachTheMenusPickingWithTheirImageSizes) {
    const SourcePanelPickState* panels = hud.source_panels();
    // The panel order is speed base, ring, turbo, right time, left time and checkpoint light.
    const std::array<std::uint32_t, 6> images{hud.taban_image,      hud.bakla_image,     hud.turbo_image,
                                              hud.time_right_image, hud.time_left_image, hud.checkpoint_red_image};
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(panels[i].width, f.resources.images[images[i]].width) << i;
        EXPECT_EQ(panels[i].height, f.resources.images[images[i]].height) << i;
        EXPECT_GT(panels[i].width, 0u);
    }
    EXPECT_EQ(panels[0].x, Var::from_float(1023.0f));
    // Panel 0 sits at x 1023 with an x scale of -1, so it is mirrored from its right edge.
    EXPECT_EQ(panels[0].scale_x, Var(-1024));
    EXPECT_EQ(panels[2].x, Var(820 * 1024));
    EXPECT_EQ(panels[2].y, Var(734 * 1024));
    EXPECT_EQ(panels[5].x, Var(325 * 1024));
    // Turbo and the light are hidden before any turbo or any crossing.
    const std::array<bool, 6> shown{true, true, false, true, true, false};
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(panels[i].visible, shown[i]) << i;

    MenuPanel menu(f.resources);
    // The menu takes the HUD panels as a span of six and answers for them from first_hud_panel on.
    menu.set_hud_source_panels(std::span(panels, NativeHud::hud_panel_count));
    const auto placement = menu.source_panel(MenuPanel::first_hud_panel + 3);
    EXPECT_EQ(placement.x, panels[3].x);
    // Panel 3 keeps the sequence it is drawn with, seq(1, 127).
    EXPECT_EQ(placement.sequence, seq(1, 127));
    EXPECT_TRUE(placement.visible);
}

}  // namespace
}  // namespace vrel::ui
