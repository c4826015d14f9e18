/*
 * Checks the colour tables behind the palettes. loadPalette fills the gradient of a FractalState,
 * and entry() reads single colours from its table. The lower-level tests take a ColourGradient
 * through its required order: gradientInit with the number of stops and units, gradientAddStop
 * with rising positions, then gradientBuildTable. One unit spans 16 table entries, so a stop at
 * position p has its exact colour at entry 16 * p.
 */
#include <gtest/gtest.h>

#include "app/options.h"
#include "app/startup.h"
#include "colour/gradient.h"
#include "render/state.h"
#include "view/compose.h"

namespace {

uint32_t entry(const FractalState& s, int32_t i)
{
    return s.gradient.table[static_cast<std::size_t>(i)];
}

TEST(Presets, TableEntries)
{
    struct Case {
        int32_t preset;
        int32_t index;
        uint32_t colour;
    };
    // Preset 3 runs from white at 16 to black at 4080 and then wraps round to white, 32 entries
    // on. Entry 4088 is a quarter of that way, 63.75 cut to 0x3F, and entry 0 is halfway, 0x7F.
    const Case cases[] = {
        {3, 16, 0xFFFFFF},   {3, 17, 0xFEFEFE}, {3, 2048, 0x7F7F7F}, {3, 4080, 0x000000}, {3, 4088, 0x3F3F3F},
        {3, 4095, 0x777777}, {3, 0, 0x7F7F7F},  {3, 8, 0xBFBFBF},    {0, 112, 0x000764},  {0, 1488, 0x310230},
        {0, 1599, 0x180449}, {0, 0, 0x18044A},  {6, 960, 0x7F00FF},
    };
    FractalState s;
    for (const Case& c : cases) {
        loadPalette(c.preset, s);
        EXPECT_EQ(entry(s, c.index), c.colour) << "preset " << c.preset << " entry " << c.index;
    }
}

TEST(Presets, EveryStopKeepsItsColourAndEveryPresetIsComplete)
{
    const std::vector<std::vector<std::pair<int32_t, uint32_t>>> stops = {
        {{7, 0x000764}, {23, 0x206BCB}, {49, 0xEDFFFF}, {71, 0xFFAA00}, {93, 0x310230}},
        {{1, 0xFF0000}, {17, 0xFFFF00}, {33, 0x00FF00}, {50, 0x00FFFF}, {67, 0x0000FF}, {83, 0xFF00FF}},
        {{1, 0x0000FF}, {17, 0x00FFFF}, {33, 0x00FF00}, {50, 0xFFFF00}, {67, 0xFF0000}, {83, 0xFF00FF}},
        {{1, 0xFFFFFF}, {255, 0x000000}},
        {{1, 0x3F0000}, {33, 0xFF0000}, {66, 0xFFDF00}},
        {{1, 0x003F00}, {50, 0x00FF00}, {75, 0xAFFFAF}},
        {{1, 0x00003F}, {40, 0x0000FF}, {60, 0x7F00FF}, {80, 0xFFAFFF}},
    };
    FractalState s;
    for (int32_t preset = 0; preset < presetCount; ++preset) {
        SCOPED_TRACE(preset);
        // Values that loadPalette has to reset, so that a forgotten reset shows.
        s.colourOffset = 99;
        s.rowsComposed = 99;
        loadPalette(preset, s);
        EXPECT_EQ(s.colourOffset, 0);
        EXPECT_EQ(s.rowsComposed, 0);
        EXPECT_EQ(s.gradient.tableSize, preset == 3 ? 4096 : 1600);
        const auto& list = stops[static_cast<std::size_t>(preset)];
        // Four more than the stops; two are counted before any stop is added, as the next test
        // shows.
        EXPECT_EQ(s.gradient.count, static_cast<int32_t>(list.size()) + 4);
        EXPECT_EQ(s.gradient.capacity, s.gradient.count);
        for (const auto& [position, colour] : list) EXPECT_EQ(entry(s, 16 * position), colour) << position;
    }
    // An index that names no preset still leaves a usable table: preset 0's.
    loadPalette(0, s);
    // A copy, because the loads below overwrite the table.
    const std::vector<uint32_t> standard = s.gradient.table;
    for (int32_t index : {7, -1, 1000}) {
        loadPalette(index, s);
        EXPECT_EQ(s.gradient.table, standard) << index;
    }
}

TEST(Gradient, RefusedStopsLeaveItUnchanged)
{
    ColourGradient g;
    gradientInit(g, 2, 10);
    EXPECT_EQ(g.tableSize, 160);
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(gradientAddStop(g, 0, 0x111111), -1);  // first stop at 0
    EXPECT_EQ(gradientAddStop(g, -3, 0x111111), -1);
    EXPECT_EQ(gradientAddStop(g, 3, 0x111111), 0);
    EXPECT_EQ(gradientAddStop(g, 3, 0x222222), -1);   // same position
    EXPECT_EQ(gradientAddStop(g, 10, 0x222222), -1);  // position = units
    // 16 times this position overflows int32_t, so it has to be refused before it is scaled.
    EXPECT_EQ(gradientAddStop(g, 0x7FFFFFFF, 0x222222), -1);
    EXPECT_EQ(gradientAddStop(g, 9, 0x222222), 0);
    EXPECT_EQ(gradientAddStop(g, 9, 0x333333), -1);  // one more than declared
    EXPECT_EQ(g.count, 4);
    // Indices 0 and 1 precede the first stop; 3 * 16 = 48.
    EXPECT_EQ(g.positions[2], 48);
    EXPECT_EQ(g.positions[3], 144);
    EXPECT_EQ(gradientBuildTable(g), 0);
    EXPECT_EQ(g.table[48], 0x111111u);
    EXPECT_EQ(g.table[144], 0x222222u);

    ColourGradient one;
    gradientInit(one, 1, 10);
    EXPECT_EQ(gradientAddStop(one, 5, 0xFFFFFF), 0);
    // A single stop gives nothing to blend between: the build fails and the table stays zero.
    EXPECT_EQ(gradientBuildTable(one), -1);
    EXPECT_EQ(one.table, std::vector<uint32_t>(160, 0u));

    gradientFree(g);
    EXPECT_EQ(g.capacity, 0);
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.tableSize, 0);
    EXPECT_TRUE(g.table.empty());
    EXPECT_EQ(gradientAddStop(g, 1, 0), -1);
    EXPECT_EQ(gradientColourAt(g, 0), 0u);
}

TEST(Gradient, BlendTruncatesEachChannel)
{
    EXPECT_EQ(blendColour(0x000000, 0xFFFFFF, 0.5f), 0x7F7F7Fu);
    EXPECT_EQ(blendColour(0xFF0000, 0x0000FF, 1.0f), 0xFF0000u);
    EXPECT_EQ(blendColour(0xFF0000, 0x0000FF, 0.0f), 0x0000FFu);
    // The weight is the share of the first colour. Red is 49 / 2 = 24.5, cut to 0x18, and green 9
    // / 2 = 4.5, cut to 4.
    EXPECT_EQ(blendColour(0x000764, 0x310230, 0.5f), 0x18044Au);
}

}  // namespace
