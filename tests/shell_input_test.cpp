// The keys, the wheel, the "Datei" menu, the title during a seed pick and
// the coordinate overlay, through the fake platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "shell/format.h"
#include "shell/menu.h"
#include "shell_fixture.h"
#include "view/history.h"

namespace {

// Counts the slots whose valid flag is set, wherever they lie in the history. The tests compare
// the count before and after an action, so only the difference matters.
int historyLength(const FractalState& s)
{
    return static_cast<int>(
        std::count_if(std::begin(s.history), std::end(s.history), [](const HistoryEntry& e) { return e.valid != 0; }));
}

// The top-level menus as shown, their mnemonics, and the shortcuts.
TEST(MenuTable, FileMenuMnemonicsAndShortcuts)
{
    std::vector<std::string> titles;
    std::string mnemonics;
    // The table is flat: a Popup entry opens a menu and an End entry closes it. The depth rises at
    // each popup, but only one met at depth 0 gives a title, so submenus are skipped while their
    // End entries still balance.
    int depth = 0;
    std::vector<std::string> shortcuts;
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& e = menuTable[i];
        if (e.kind == MenuEntryKind::Popup && depth++ == 0) {
            titles.push_back(shownMenuText(e.text));
            const char* mark = std::strchr(e.text, '&');
            // Without a mark the next lines would read through a null pointer, so the test must
            // stop here. The letter is lowered so that "&D" and "&d" would count as the same
            // mnemonic; tolower needs the unsigned char cast for bytes above 127.
            ASSERT_NE(mark, nullptr) << e.text;
            mnemonics += static_cast<char>(std::tolower(static_cast<unsigned char>(mark[1])));
        }
        if (e.kind == MenuEntryKind::End) --depth;
        if (e.kind == MenuEntryKind::Item && e.shortcutKey != 0)
            shortcuts.push_back(std::to_string(e.id) + " " + shortcutText(e));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Datei", "Fraktal", "Berechnung", "Farbe", "Ansicht", "?"}));
    EXPECT_EQ(mnemonics, "dfbra?");
    // find gives the first position of a letter, so a repeated one fails: in "dfbd" the last d, at
    // index 3, is found at 0.
    for (std::size_t i = 0; i < mnemonics.size(); ++i)
        EXPECT_EQ(mnemonics.find(mnemonics[i]), i) << "mnemonic " << mnemonics[i] << " twice";
    // The ids are written as numbers so that renumbering a command fails here. The list follows
    // the table's order, which is why 40068 stands before 40066.
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"40062 Ctrl+S", "40063 Ctrl+Shift+S", "40064 Ctrl+O", "40065 Ctrl+C",
                                                   "40068 Ctrl+V", "40066 Ctrl+Q"}));
    // These are plain table indices: an entry inserted near the top shifts every one after it.
    EXPECT_EQ(std::string(menuTable[1].text), "Bild speichern…");
    EXPECT_EQ(menuTable[1].id, CmdSavePicture);
    EXPECT_EQ(std::string(menuTable[2].text), "Film erstellen…");
    EXPECT_EQ(menuTable[2].id, CmdMakeMovie);
    EXPECT_EQ(menuTable[3].kind, MenuEntryKind::Separator);
    EXPECT_EQ(std::string(menuTable[4].text), "Parameter speichern…");
    EXPECT_EQ(std::string(menuTable[5].text), "Parameter laden…");
    EXPECT_EQ(menuTable[6].kind, MenuEntryKind::Separator);
    EXPECT_EQ(std::string(menuTable[7].text), "Koordinaten kopieren");
    EXPECT_EQ(std::string(menuTable[8].text), "Koordinaten einfügen");
    EXPECT_EQ(menuTable[8].id, CmdPasteCoordinates);
    EXPECT_EQ(menuTable[9].kind, MenuEntryKind::Separator);
    EXPECT_EQ(std::string(menuTable[10].text), "Beenden");
    EXPECT_EQ((std::vector<int32_t>{CmdSavePicture, CmdSaveParameters, CmdLoadParameters, CmdCopyCoordinates, CmdQuit}),
              (std::vector<int32_t>{40062, 40063, 40064, 40065, 40066}));
}

TEST(MenuTable, ShownTextAndShortcutText)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // The cases cover a mark before a letter, a doubled mark that leaves one "&", a mark at the
    // very end that is dropped, and multi-byte text that passes unchanged.
    for (const Case& c : {Case{"&Datei", "Datei"}, Case{"Fa&rbe", "Farbe"}, Case{"&?", "?"}, Case{"A && B", "A & B"},
                          Case{"Ende&", "Ende"}, Case{"Grün", "Grün"}})
        EXPECT_EQ(shownMenuText(c.text), c.shown) << c.text;
    // Only the first three fields are given; the empty result shows that an entry has no shortcut
    // unless one is set.
    MenuEntry entry{MenuEntryKind::Item, CmdSaveParameters, "Parameter speichern…"};
    EXPECT_EQ(shortcutText(entry), "");
    entry.shortcutKey = 'S';
    entry.shortcutShift = true;
    EXPECT_EQ(shortcutText(entry), "Ctrl+Shift+S");
}

// Each key and wheel turn: the view it leads to, and the history steps.
TEST_F(ShellTest, KeysAndWheelMoveTheViewInHistorySteps)
{
    // A key zooms by 4 and a wheel notch by 2. Two notches back at the corner make the radius 1.5
    // * 4 = 6 and the distances to pixel (0, 0) four times as long: the centre goes to -2.7 + 4 *
    // 2.0, which is -0.7 + 3 * 2.0. The centre pixel is in row 59, not 60, because rows count
    // downwards from the top and the centre lies at height / 2 - 1.
    struct Case {
        const char* name;
        std::function<void()> act;
        double centreX, centreY, radius;  // the view after, from -0.7, 0, 1.5 at 160 x 120
        int steps;                        // history entries added; -1: the history emptied
    };
    // A pixel is 0.025 wide; a quarter of the view is 40 pixels across, 30 up.
    const Case cases[] = {
        {"+", [] { keyPressed(Key::Plus); }, -0.7, 0.0, 0.375, 1},
        {"-", [] { keyPressed(Key::Minus); }, -0.7, 0.0, 6.0, 1},
        {"right", [] { keyPressed(Key::Right); }, -0.7 + 1.0, 0.0, 1.5, 1},
        {"left", [] { keyPressed(Key::Left); }, -0.7 - 1.0, 0.0, 1.5, 1},
        {"up", [] { keyPressed(Key::Up); }, -0.7, 0.75, 1.5, 1},
        {"down", [] { keyPressed(Key::Down); }, -0.7, -0.75, 1.5, 1},
        {"wheel at the centre pixel", [] { mouseWheel(80, 59, 1); }, -0.7, 0.0, 0.75, 1},
        // Pixel (0, 0) is at -2.7, 1.475; zooming in by 2 about it halves
        // the distances to it.
        {"wheel forward at a corner", [] { mouseWheel(0, 0, 1); }, (-0.7 + -2.7) / 2, 1.475 / 2, 0.75, 1},
        {"wheel back two notches", [] { mouseWheel(0, 0, -2); }, -0.7 + 3 * 2.0, -3 * 1.475, 6.0, 2},
        {"backspace takes one notch back",
         [] {
             // Three notches take the radius from 1.5 to 0.1875, each with its own history entry.
             // Backspace undoes just the last, leaving 0.375 and two entries.
             mouseWheel(0, 0, 3);
             keyPressed(Key::Backspace);
         },
         -2.7 + 2.0 * 0.25, 1.475 - 1.475 * 0.25, 0.375, 2},
        {"home", [] { keyPressed(Key::Home); }, -0.7, 0.0, 1.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FractalState& st = start("-w 160 -h 120");
        // The factor 1.0 leaves the view as it is, so the expected values still hold. With an
        // empty history the check for Home would compare 0 with 0 and prove nothing.
        zoomByFactor(st, 1.0);  // one entry in the history, for Home to empty
        const int before = historyLength(st);
        c.act();
        // The centre is a sum and may round, so it gets a tolerance. The radius only changes by
        // powers of two, which is exact in a double.
        EXPECT_NEAR(st.centreX, c.centreX, 1e-12);
        EXPECT_NEAR(st.centreY, c.centreY, 1e-12);
        EXPECT_EQ(st.radius, c.radius);
        EXPECT_EQ(historyLength(st) - before, c.steps == -1 ? -before : c.steps);
        stopViewer();
        started = false;
    }
}

// The point under the cursor stays there, pixel for pixel, at every depth.
TEST_F(ShellTest, TheWheelKeepsThePointUnderTheCursor)
{
    FractalState& st = start("-w 160 -h 120 -z 0");
    // Maps a pixel to its point in the plane: the height spans two radii, and y grows upwards
    // while rows grow downwards. It holds the state by reference, so the same call gives the point
    // before and after a wheel turn.
    const auto point = [&st](int x, int y) {
        const double step = 2.0 * st.radius / st.height;
        return std::pair{step * (x - st.width / 2) + st.centreX, step * (st.height / 2 - y - 1) + st.centreY};
    };
    // The turns add up on one view: zoomed in 2 times, then 64, back to 16, and at last 2^24
    // times.
    for (const auto& [x, y, notches] : {std::tuple{13, 101, 1}, {150, 3, 5}, {77, 64, -2}, {0, 119, 20}}) {
        const auto [px, py] = point(x, y);
        const double radius = st.radius;
        mouseWheel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), notches);
        // Shifting by a negative count is undefined, so zooming out multiplies by the shifted
        // value of -notches instead.
        EXPECT_EQ(st.radius, notches > 0 ? radius / (1 << notches) : radius * (1 << -notches));
        const auto [qx, qy] = point(x, y);
        // The tolerance allows for rounding only. From a radius of 1.5 the last view has pixels
        // about 1.5e-9 wide, far more than 1e-15.
        EXPECT_NEAR(qx, px, 1e-15 * (1 + std::abs(px)));
        EXPECT_NEAR(qy, py, 1e-15 * (1 + std::abs(py)));
    }
}

TEST_F(ShellTest, CopyCoordinatesPutsTheRenderCommandOnTheClipboard)
{
    start();
    handleCommand(CmdCopyCoordinates);
    EXPECT_EQ(fake::clipboard,
              "zeltrix-render -w 640 -h 480 -t 2 -e 0 -sx 0 -sy 0 -x -0.7 -y 0 -r 1.5 -i 256 -b 4 -p 1 -c 0 -m 1 -a 8 "
              "--png zeltrix.png");
    formulaButtonPressed("z^3+c");
    formulaButtonPressed("z^^");  // refused: the drawn formula stays
    handleCommand(CmdCopyCoordinates);
    // Compares from the kind onwards, as the size was checked above. The accepted formula also
    // moved the centre to 0, 0, and it is quoted for the shell.
    EXPECT_EQ(fake::clipboard.substr(fake::clipboard.find(" -t ")),
              " -t 8 -e 0 -sx 0 -sy 0 -x 0 -y 0 -r 1.5 -i 256 -b 4 "
              "-p 1 -c 0 -m 1 -a 8 --formula 'z^3+c' --png zeltrix.png");
}

// Every number reads back through the command line to the same bits.
TEST_F(ShellTest, TheCopiedCommandReadsBackToTheSameView)
{
    FractalState& st = start("-w 160 -h 120 -t 6 -e 5 -sx -0.8 -sy 0.156 -i 1000 -b 7.3 -p 0 -c 3 -m 0.3 -a 5");
    // The zoom about an off-centre pixel, the shift and the two changes below give numbers with
    // long decimal forms, which a format with too few digits would not bring back.
    mouseWheel(17, 33, 7);
    keyPressed(Key::Left);
    st.params.seedX = 0.1 + 0.2;
    st.intensity *= 3.3f;
    handleCommand(CmdCopyCoordinates);
    const std::string prefix = "zeltrix-render ";
    // rfind from position 0 can only match at the start, so this tests for a prefix.
    ASSERT_EQ(fake::clipboard.rfind(prefix, 0), 0u);
    const std::string line = fake::clipboard.substr(prefix.size());
    FractalState read;
    // The scan writes the size and palette to globals that start() has already filled. They are
    // cleared first, so the checks below see what the copied line sets and not what was left
    // there.
    const int32_t width = windowWidth, height = windowHeight;
    windowWidth = windowHeight = paletteChoice = 0;
    scanPass1(line);
    scanPass2(line, read);
    EXPECT_EQ(windowWidth, width);
    EXPECT_EQ(windowHeight, height);
    EXPECT_EQ(paletteChoice, 3);
    // Comparing bits also tells 0.0 from -0.0, which == on doubles does not.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (const auto& [got, want] : {std::pair{read.centreX, st.centreX},
                                    {read.centreY, st.centreY},
                                    {read.radius, st.radius},
                                    {read.params.seedX, st.params.seedX},
                                    {read.params.seedY, st.params.seedY},
                                    {read.params.bailout, st.params.bailout}})
        EXPECT_EQ(bits(got), bits(want)) << got << " " << want;
    EXPECT_EQ(std::bit_cast<uint32_t>(read.intensity), std::bit_cast<uint32_t>(st.intensity));
    EXPECT_EQ(read.params.type, JuliaPower);
    EXPECT_EQ(read.params.exponent, 5);
    EXPECT_EQ(read.params.maxIterations, 1000);
    EXPECT_EQ(read.params.periodicityCheck, 0);
    EXPECT_EQ(read.cycleStep, 5);
}

TEST(Format, ShellQuotingAndShortestNumbers)
{
    EXPECT_EQ(shellQuoted("z^2+c"), "'z^2+c'");
    // A quote cannot stand inside single quotes, so the text is closed, an escaped quote is added,
    // and the text is opened again. The empty string still gives a pair of quotes, so it stays an
    // argument.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuoted(""), "''");
    // The fewest digits that read back to the same value: this sum is not the double 0.3 and needs
    // 17 digits, while 0.3f is written as a float and needs one.
    EXPECT_EQ(formatShortest(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(formatShortest(1e-300), "1e-300");
    EXPECT_EQ(formatShortest(0.3f), "0.3");
    struct Case {
        double value;
        const char* text;
    };
    // With 15 decimals 1.234e-12 still shows its four digits, but 1.2345e-13 would keep only three
    // and turns scientific. Zero stays fixed, and the sign plays no part in the choice.
    for (const Case& c : {Case{1.5, "1.500000000000000"}, Case{1.234e-12, "0.000000000001234"},
                          Case{1.2345e-13, "1.234500000000000e-13"}, Case{-9.99e-14, "-9.990000000000000e-14"},
                          Case{0.0, "0.000000000000000"}, Case{1e-3, "0.001000000000000"}})
        EXPECT_EQ(formatFixedOrScientific(c.value, 15), c.text) << c.value;
}

TEST_F(ShellTest, QuitEndsTheLoopLikeTheCloseBox)
{
    // runViewer runs the whole loop itself, so this test does the setup by hand instead of calling
    // start(), and queues the command beforehand.
    resetShellVariables();
    fake::install();
    fake::events.push_back([] { handleCommand(CmdQuit); });
    // The view lies wholly inside the Mandelbrot set, and without the periodicity check every
    // pixel would run to the limit of 2^30. Quitting therefore has to work while a render is under
    // way, and the loop must not have gone to wait for events first.
    EXPECT_EQ(runViewer("-w 64 -h 48 -i 1073741824 -p 0 -r 0.01 -x 0"), 0);
    EXPECT_EQ(fake::calls.back(), "destroy window");
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "wait for events"), 0);
    EXPECT_EQ(fractalState, nullptr);
}

// The title asks for the click while a pick waits, whichever way it ends.
TEST_F(ShellTest, TheTitleAsksForTheSeedPickUntilItEnds)
{
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"the click", [] { leftButtonDown(100, 100); }},
        {"another kind", [] { handleCommand(CmdNewton); }},
        {"the Mandelbrot set", [] { handleCommand(CmdMandelbrot); }},
        {"a formula", [] { formulaButtonPressed("z^2+c"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("-w 160 -h 120");
        EXPECT_EQ(fake::title, "Zeltrix");
        handleCommand(CmdJulia3);
        EXPECT_EQ(fake::title, "Zeltrix – Punkt für die Julia-Konstante wählen");
        // None of these four ends the pick. The count of titles set must stay at 1, so setting the
        // same text again would fail as well.
        keyPressed(Key::Plus);
        mouseWheel(5, 5, 1);
        handleCommand(CmdJulia3);     // the same pick again
        formulaButtonPressed("z^^");  // refused: the pick still waits
        EXPECT_EQ(fake::title, "Zeltrix – Punkt für die Julia-Konstante wählen");
        EXPECT_EQ(fake::titlesSet, 1);
        c.end();
        EXPECT_EQ(fake::title, "Zeltrix");
        // One title for the start of the pick and one for its end, however it ends.
        EXPECT_EQ(fake::titlesSet, 2);
        stopViewer();
        started = false;
    }
}

TEST_F(ShellTest, TheOverlayText)
{
    struct Case {
        const char* name;
        FractalType kind;
        double radius;
        const char* text;
    };
    const Case cases[] = {
        {"Mandelbrot", MandelbrotSmooth, 1.5,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 1.500000000000000\nIterationen: 256"},
        {"four digits stay fixed", Mandelbrot, 1.234e-12,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 0.000000000001234\nIterationen: 256"},
        {"fewer are scientific", Newton, 5e-14,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 5.000000000000000e-14\nIterationen: 256"},
        {"Julia", Julia, 1.5,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 1.500000000000000\nIterationen: 256\n"
         "SX: -0.800000000000000 SY: 0.156000000000000"},
        {"smooth Julia", JuliaSmooth, 1.5,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 1.500000000000000\nIterationen: 256\n"
         "SX: -0.800000000000000 SY: 0.156000000000000"},
        {"Julia power", JuliaPower, 0.5,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 0.500000000000000\nIterationen: 256\n"
         "SX: -0.800000000000000 SY: 0.156000000000000"},
        {"formula of z", FormulaOfZ, 1.5,
         "X: -0.700000000000000 Y: 0.000000000000000 R: 1.500000000000000\nIterationen: 256"},
    };
    // The seed is set for all the cases, so where the SX line is missing, it is the kind that
    // leaves it out and not a zero seed.
    FractalState& st = start("-w 64 -h 48 -sx -0.8 -sy 0.156");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.params.type = c.kind;
        st.radius = c.radius;
        EXPECT_EQ(coordinatesText(st), c.text);
    }
    st.params.maxIterations = 1 << 30;
    // The last case left a formula kind behind, so the kind is set back before painting.
    st.params.type = Mandelbrot;
    st.radius = 1.5;
    handleCommand(CmdCoordinates);
    // Cleared after the command, so that the list holds only what the painting does. The text is
    // expected as its second call, hence the size check before the index.
    fake::calls.clear();
    paintWindow();
    ASSERT_GE(fake::calls.size(), 2u);
    EXPECT_EQ(fake::calls[1],
              "text X: -0.700000000000000 Y: 0.000000000000000 R: 1.500000000000000\nIterationen: 1073741824");
}

}  // namespace
