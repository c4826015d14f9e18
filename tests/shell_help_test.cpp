// "Tastenkürzel…" and "Info" in "?", Esc during a waiting seed pick, and the
// folder the file dialogs open in, through the fake platform.

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(ShellTest, TheKeysBoxListsEveryKeyAndInfoNamesTheRelease)
{
    start("-w 64 -h 48");
    waitRendered();
    const uint32_t renders = s().rendersStarted;
    fake::calls.clear();
    handleCommand(CmdKeys);
    ASSERT_EQ(fake::calls.size(), 1u);
    const std::string box = fake::calls.back();
    EXPECT_EQ(box, "info Tastenkürzel: " + keysText());
    std::vector<std::string> lines = {
        "Alt+D: Menü „Datei“",
        "Alt+F: Menü „Fraktal“",
        "Alt+B: Menü „Berechnung“",
        "Alt+R: Menü „Farbe“",
        "Alt+A: Menü „Ansicht“",
        "Alt+?: Menü „?“",
        "Strg+S: Bild speichern…",
        "Strg+Umschalt+S: Parameter speichern…",
        "Strg+O: Parameter laden…",
        "Strg+C: Koordinaten kopieren",
        "Strg+Q: Beenden",
        "+: Hereinzoomen",
        "-: Herauszoomen",
        "Rücktaste: Schritt zurück",
        "Pos 1: Anfangsansicht",
        "Pfeiltasten: die Ansicht um ein Viertel verschieben",
        "Esc: die Wahl der Julia-Konstante abbrechen",
        "Mausrad: um den Punkt unter dem Zeiger zoomen",
        "Eingabetaste: Erzeugen",
    };
    // Every shortcut of the menu, also those added later.
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& e = menuTable[i];
        if (e.kind == MenuEntryKind::Item && e.shortcutKey != 0)
            lines.push_back(std::string("Strg+") + (e.shortcutShift ? "Umschalt+" : "") + e.shortcutKey + ": " +
                            shownMenuText(e.text));
    }
    for (const std::string& line : lines) EXPECT_NE((box + "\n").find("\n" + line + "\n"), std::string::npos) << line;

    // "Info" names the release that --version prints.
    fake::calls.clear();
    handleCommand(CmdInfo);
    ASSERT_EQ(fake::calls.size(), 1u);
    std::string release = viewerVersion();
    release = release.substr(release.find(' ') + 1);
    release.pop_back();  // the newline
    EXPECT_EQ(release, zeltrixVersion());
    EXPECT_NE(fake::calls.back().find("\nVersion " + release + "\n"), std::string::npos) << fake::calls.back();
    EXPECT_EQ(s().rendersStarted, renders);
}

// Everything a seed pick and its Esc may change, as one text to compare.
std::string shownView(const FractalState& st)
{
    const auto bits = [](double v) { return std::to_string(std::bit_cast<uint64_t>(v)); };
    std::string out = std::to_string(st.params.type) + " " + std::to_string(st.params.exponent) + " " +
                      bits(st.params.seedX) + " " + bits(st.params.seedY) + " " + bits(st.centreX) + " " +
                      bits(st.centreY) + " " + bits(st.radius) + (st.deepView ? " deep" : " doubles") + " history";
    for (const HistoryEntry& e : st.history) out += " " + std::to_string(e.valid) + bits(e.radius);
    return out;
}

// Esc ends a waiting pick: the title goes back, and where the Julia command
// had switched to a Mandelbrot kind for the pick, the kind, view, seed and
// history shown before it come back. Zooms made while the pick waited over
// the kind that was shown stay.
TEST_F(ShellTest, EscCancelsAWaitingSeedPick)
{
    using Steps = std::function<void()>;
    struct Case {
        const char* name;
        const char* line;
        Steps before;   // sets the scene whose view Esc brings back
        Steps arm;      // arms the pick
        Steps waiting;  // done while the pick waits
        bool restored;  // Esc shows the view of `before` again (else the one of `waiting`)
        bool renders;   // Esc starts a render
        int32_t mark;   // the "Fraktal" mark afterwards
    };
    const auto zoomIn = [] { handleCommand(CmdZoomIn); };
    const auto nothing = [] {};
    const Case cases[] = {
        {"Julia^2 over the Mandelbrot set", "", zoomIn, [] { handleCommand(CmdJulia); }, zoomIn, false, false,
         CmdMandelbrotSmooth},
        {"Julia^4 over Mandelbrot^4", "-t 3 -e 4", zoomIn, [] { handleCommand(CmdJulia4); }, nothing, false, false,
         CmdMandelbrot4},
        {"Julia^2 over Newton", "",
         [] {
             handleCommand(CmdNewton);
             handleCommand(CmdZoomIn);
         },
         [] { handleCommand(CmdJulia); }, zoomIn, true, true, CmdNewton},
        {"Julia^2 over Julia^2", "",
         [] {
             handleCommand(CmdJulia);
             leftButtonDown(30, 20);
             handleCommand(CmdZoomIn);
         },
         [] { handleCommand(CmdJulia); }, nothing, true, true, CmdJulia},
        {"Julia^3, then Julia^2, over Newton", "", [] { handleCommand(CmdNewton); },
         [] {
             handleCommand(CmdJulia3);
             handleCommand(CmdJulia);
         },
         nothing, true, true, CmdNewton},
        {"Julia^2 over a formula", "", [] { formulaButtonPressed("z^3+c"); }, [] { handleCommand(CmdJulia); }, nothing,
         true, true, CmdFormula},
        {"Julia^5 over a deep Julia set", "-t 4 -sx -0.8 -sy 0.156 -x 0.1 -y 0.2 -r 1e-30", nothing,
         [] { handleCommand(CmdJulia5); }, nothing, true, true, CmdJulia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(std::string("-w 64 -h 48 ") + c.line);
        c.before();
        const std::string before = shownView(s());
        c.arm();
        c.waiting();
        ASSERT_NE(shell.seedPickType, Blank);
        EXPECT_EQ(fake::title, "Zeltrix – Punkt für die Julia-Konstante wählen");
        const std::string waiting = shownView(s());
        const uint32_t renders = s().rendersStarted;
        keyPressed(Key::Escape);
        EXPECT_EQ(shell.seedPickType, Blank);
        EXPECT_EQ(fake::title, "Zeltrix");
        EXPECT_EQ(shownView(s()), c.restored ? before : waiting);
        EXPECT_EQ(s().rendersStarted != renders, c.renders);
        EXPECT_EQ(fractalMarks(), std::vector<int32_t>{c.mark});
        // The next press starts a band, and another Esc does nothing.
        leftButtonDown(5, 5);
        EXPECT_TRUE(shell.bandActive);
        leftButtonUp(5, 5);
        const int titles = fake::titlesSet;
        const std::string after = shownView(s());
        keyPressed(Key::Escape);
        EXPECT_EQ(shownView(s()), after);
        EXPECT_EQ(fake::titlesSet, titles);
        TearDown();
    }
}

// Each file dialog opens in the folder of the file chosen last, cancelled
// dialogs keep it, and a new run starts without one.
TEST_F(ShellTest, FileDialogsOpenInTheFolderUsedLast)
{
    const fs::path dir = fs::temp_directory_path() / "zeltrix-shell-dialog-folder";
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    start("-w 64 -h 48");
    fake::savePath = (dir / "a" / "bild.zeltrix").string();
    handleCommand(CmdSaveParameters);
    fake::savePath.clear();
    handleCommand(CmdSavePicture);  // cancelled
    fake::openPath = (dir / "a" / "bild.zeltrix").string();
    handleCommand(CmdLoadParameters);
    fake::savePath = (dir / "b" / "zwei.zeltrix").string();
    handleCommand(CmdSaveParameters);
    fake::openPath.clear();
    handleCommand(CmdLoadParameters);  // cancelled
    handleCommand(CmdSavePicture);
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    EXPECT_EQ(fake::dialogFolders, (std::vector<std::string>{"", a, a, a, b, b}));
    TearDown();
    start("-w 64 -h 48");
    handleCommand(CmdLoadParameters);
    EXPECT_EQ(fake::dialogFolders, std::vector<std::string>{""});
    TearDown();
    fs::remove_all(dir);
}

}  // namespace
