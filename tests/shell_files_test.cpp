// "Parameter speichern…" and "Parameter laden…" through the fake platform's
// file dialogs, and the writer's rules through the save.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "app/command_line.h"
#include "app/params_file.h"
#include "png_chunks.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/workers.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/menu_marks.h"
#include "shell_fixture.h"

#ifndef _WIN32
#include "fifo_reader.h"
#endif

namespace {

namespace fs = std::filesystem;

class ShellFiles : public ShellTest {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zeltrix-shell-files-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        ShellTest::TearDown();
        fs::remove_all(dir);
    }

    std::vector<int32_t> cells()
    {
        waitRendered();
        const RenderJob& job = *s().currentJob;
        return {job.cells, job.cells + static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height)};
    }

    std::vector<std::string> filesInDir()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> warnings()
    {
        std::vector<std::string> found;
        std::copy_if(fake::calls.begin(), fake::calls.end(), std::back_inserter(found),
                     [](const std::string& call) { return call.rfind("warning ", 0) == 0; });
        return found;
    }

    // Everything a load may change, as one text to compare.
    std::string shown()
    {
        const FractalState& st = s();
        const auto bits = [](double v) { return std::to_string(std::bit_cast<uint64_t>(v)); };
        std::string out = std::to_string(st.params.type) + " " + std::to_string(st.params.exponent) + " " +
                          bits(st.params.seedX) + " " + bits(st.params.seedY) + " " + bits(st.centreX) + " " +
                          bits(st.centreY) + " " + bits(st.radius) + " " + std::to_string(st.params.maxIterations) +
                          " " + bits(st.params.bailout) + " " + std::to_string(st.params.periodicityCheck) + " " +
                          std::to_string(markedPreset()) + " " + std::to_string(std::bit_cast<uint32_t>(st.intensity)) +
                          " " + std::to_string(st.cycleStep) + " " + shell.installedFormula + " history";
        for (const HistoryEntry& e : st.history) out += " " + std::to_string(e.valid) + bits(e.radius);
        return out;
    }
};

// What is saved loads back to the same view, parameters and cells, as one
// step that "Schritt zurück" takes back.
TEST_F(ShellFiles, SaveThenLoadGivesTheSamePictureAndStepsBack)
{
    struct Case {
        const char* name;
        const char* line;
        const char* formula;  // typed into the formula window first, "" none
    };
    const Case cases[] = {
        {"power Julia", "-w 160 -h 120 -t 6 -e 5 -sx -0.8 -sy 0.156 -i 300 -b 7.3 -p 0 -c 3 -m 0.3 -a 5", ""},
        {"formula", "-w 160 -h 120 -c 5", "z^3+c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.line);
        if (*c.formula != 0) formulaButtonPressed(c.formula);
        mouseWheel(17, 33, 3);
        keyPressed(Key::Left);
        s().params.seedX = 0.1 + 0.2;
        handleCommand(CmdIntensityLess);
        const std::string saved = shown();
        const std::vector<int32_t> savedCells = cells();
        fake::savePath = (dir / "bild.zeltrix").string();
        handleCommand(CmdSaveParameters);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"bild.zeltrix"});
        EXPECT_NE(std::find(fake::calls.begin(), fake::calls.end(), "ask save Parameter speichern fraktal.zeltrix"),
                  fake::calls.end());

        handleCommand(CmdNewton);
        handleCommand(CmdPreset1);
        handleCommand(CmdIterationsMore);
        handleCommand(CmdJulia);  // a waiting seed pick, which the load ends
        mouseWheel(5, 5, 2);
        const double centreX = s().centreX, radius = s().radius;
        fake::openPath = fake::savePath;
        handleCommand(CmdLoadParameters);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        EXPECT_EQ(shell.seedPickType, Blank);
        EXPECT_EQ(shell.formulaText, *c.formula != 0 ? c.formula : shell.formulaText);
        const std::string loaded = shown();
        EXPECT_EQ(loaded.substr(0, loaded.find(" history")), saved.substr(0, saved.find(" history")));
        EXPECT_EQ(cells(), savedCells);
        EXPECT_EQ(fake::checks[CmdPreset1], false);
        EXPECT_EQ(fractalMarks().size(), 1u);
        EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: " + std::to_string(s().params.maxIterations));

        handleCommand(CmdStepBack);
        EXPECT_EQ(s().centreX, centreX);
        EXPECT_EQ(s().radius, radius);
        ShellTest::TearDown();
    }
}

// A cancelled dialog, a file that cannot be read and a refused file change
// nothing; the last two say why, the refused one with the line.
TEST_F(ShellFiles, LoadingNothingOrABadFileChangesNothing)
{
    std::ofstream(dir / "kaputt.zeltrix") << "Zeltrix parameters 1\nkind 2\nfoo 3\n";
    std::string bytes = "Zeltrix parameters 1\nkind 2\nfoo 3\n";
    ParamsRecord record;
    ParamsProblem problem;
    ASSERT_FALSE(readParamsFile(bytes, record, problem));
    ASSERT_EQ(problem.line, 3);
    struct Case {
        std::string path;
        std::vector<std::string> boxes;
    };
    const std::string bad = (dir / "kaputt.zeltrix").string();
    const std::string missing = (dir / "fehlt.zeltrix").string();
    const Case cases[] = {
        {"", {}},
        {bad, {"warning Zeltrix: Die Parameter konnten nicht geladen werden.\n" + bad + "\n" + problem.german}},
        {missing,
         {"warning Zeltrix: Die Datei konnte nicht gelesen werden.\n" + missing + ": " + std::strerror(ENOENT)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        start("-w 160 -h 120 -c 2");
        mouseWheel(40, 30, 1);
        const std::string before = shown();
        const uint32_t renders = s().rendersStarted;
        fake::openPath = c.path;
        handleCommand(CmdLoadParameters);
        EXPECT_EQ(warnings(), c.boxes);
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(s().rendersStarted, renders);
        ShellTest::TearDown();
    }
    EXPECT_EQ(problem.german.rfind("Zeile 3: ", 0), 0u) << problem.german;
}

// A file whose view is too fine for doubles and no deep view can show (here
// Newton's) is not loaded, and the box says why.
TEST_F(ShellFiles, AFileWhoseViewNoDeepViewShowsIsRefused)
{
    start("-w 160 -h 120 -t 7");
    std::string text = writeParams(s(), 0, "");
    const std::size_t at = text.find("\nradius ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, "radius 1e-20");
    const std::size_t x = text.find("\ncentre-x ");
    ASSERT_NE(x, std::string::npos);
    text.replace(x + 1, text.find('\n', x + 1) - x - 1, "centre-x 0.5");
    const std::string path = (dir / "newton.zeltrix").string();
    std::ofstream(path) << text;
    const std::string before = shown();
    const uint32_t renders = s().rendersStarted;
    fake::openPath = path;
    handleCommand(CmdLoadParameters);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("\nZeile 2: Die Ansicht ist tiefer, als Fraktalart 7 sie zeigen kann"),
              std::string::npos)
        << warnings()[0];
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(s().rendersStarted, renders);
}

// A save that fails says why and leaves no file, not even the temporary one;
// a cancelled one writes nothing.
TEST_F(ShellFiles, AFailedSaveLeavesNoFile)
{
    fs::create_directories(dir / "ordner");
    struct Case {
        std::string path;
        bool box;
    };
    const Case cases[] = {
        {"", false},
        {(dir / "fehlt" / "bild.zeltrix").string(), true},
        {(dir / "ordner").string(), true},  // a folder is not replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        start("-w 64 -h 48");
        fake::savePath = c.path;
        handleCommand(CmdSaveParameters);
        const std::vector<std::string> boxes = warnings();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(
                boxes[0].rfind("warning Zeltrix: Die Parameter konnten nicht gespeichert werden.\n" + c.path + ": ", 0),
                0u)
                << boxes[0];
        }
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"ordner"});
        EXPECT_TRUE(fs::is_empty(dir / "ordner"));
        ShellTest::TearDown();
    }
}

// A formula of 100,000 characters is saved and loaded back whole.
TEST_F(ShellFiles, ALongFormulaIsSavedAndLoadedBack)
{
    std::string formula = "z^2+c";
    while (formula.size() < 100000) formula += "+0." + std::string(96, '0') + "1";
    start("-w 32 -h 24");
    formulaButtonPressed(formula);
    ASSERT_EQ(shell.installedFormula, formula);
    const std::vector<int32_t> drawn = cells();
    fake::savePath = fake::openPath = (dir / "lang.zeltrix").string();
    handleCommand(CmdSaveParameters);
    formulaButtonPressed("z^3+c");
    handleCommand(CmdLoadParameters);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_EQ(shell.installedFormula, formula);
    EXPECT_EQ(s().params.type, FormulaWithC);
    EXPECT_EQ(cells(), drawn);

    // One that would make the file too large to be read back is not saved.
    formulaButtonPressed("z^2+c+0." + std::string(paramsMaxFileBytes, '0') + "1");
    fake::calls.clear();
    fake::savePath = (dir / "zu-lang.zeltrix").string();
    handleCommand(CmdSaveParameters);
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"warning Zeltrix: Die Parameter konnten nicht gespeichert werden.\n" +
                                       fake::savePath + ": Die Datei wäre größer als 1 MiB (die Formel ist zu lang)."});
    EXPECT_FALSE(fs::exists(dir / "zu-lang.zeltrix"));
}

// "Parameter laden…" walks a PNG over 1 MiB with the chunk after the image
// data; one without the chunk is refused with the reason.
TEST_F(ShellFiles, ALargePngIsLoadedOrSaysWhatItLacks)
{
    start("-w 32 -h 24 -t 4 -sx -0.8 -sy 0.156 -i 300 -c 3");
    const std::string text = writeParams(s(), 3, "");
    const std::vector<int32_t> drawn = cells();
    std::ofstream(dir / "gross.png", std::ios::binary) << png_chunks::noisePng(800, 600, text, true);
    std::ofstream(dir / "ohne.png", std::ios::binary) << png_chunks::noisePng(800, 600, "", true);
    ASSERT_GT(fs::file_size(dir / "gross.png"), std::uintmax_t{1} << 20);
    handleCommand(CmdNewton);
    fake::openPath = (dir / "gross.png").string();
    handleCommand(CmdLoadParameters);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_EQ(s().params.type, Julia);
    EXPECT_EQ(cells(), drawn);
    fake::openPath = (dir / "ohne.png").string();
    handleCommand(CmdLoadParameters);
    EXPECT_EQ(warnings(), std::vector<std::string>{"warning Zeltrix: Die Parameter konnten nicht geladen werden.\n" +
                                                   fake::openPath + "\nDie PNG-Datei enthält keine Zeltrix-Parameter"});
}

// "Koordinaten kopieren" at depth: the line carries the parameter file's
// digits, reads back to the same view bit for bit and draws the same cells;
// it runs as pasted.
TEST_F(ShellFiles, TheCopiedLineAtDepthGivesTheSameView)
{
    const std::string x =
        "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001372745274150430249226274289662433869268544178438016354376217795747465340918228065455333358244360919444440586174684667642883430956507894483172151029969522232952";
    const std::string y =
        "0.9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999995892855014260602760904431194530624021532769538336029899846141475070116986890211554428872991302517437811358233560934883705261724896708403969505261066281748012737";
    start("-w 64 -h 48 -t 2 -c 0 -i 20000 -r 4e-301 -x " + x + " -y " + y);
    mouseWheel(21, 13, 1);  // off centre: the centre takes the offset's digits
    ASSERT_TRUE(s().deepView);
    const DeepView shownView = *s().deepView;
    const std::vector<int32_t> drawn = cells();
    ASSERT_GT(std::set<int32_t>(drawn.begin(), drawn.end()).size(), 10u);  // no flat picture
    handleCommand(CmdCopyCoordinates);
    const std::string prefix = "zeltrix-render ", suffix = " --png zeltrix.png";
    const std::string copied = fake::clipboard;
    ASSERT_EQ(copied.rfind(prefix, 0), 0u) << copied;
    ASSERT_GT(copied.size(), suffix.size());
    EXPECT_EQ(copied.substr(copied.size() - suffix.size()), suffix);
    const std::string line = copied.substr(prefix.size());

    // The digits of the parameter file.
    const ParamsRecord file = paramsOfState(s(), 0, "");
    EXPECT_NE(line.find(" -x " + file.deep.centreX + " -y " + file.deep.centreY + " -r " + file.deep.radius + " "),
              std::string::npos);

    // Read as the renderer reads it: the view of the parameter file bit for
    // bit, within 2^-64 of a pixel of the one shown (the centre typed had
    // more digits than either keeps).
    const auto readLine = [](const std::string& options) {
        FractalState read;
        scanPass2(options, read);
        resetStartOptions();
        EXPECT_TRUE(takeDeepView(read, scanViewTexts(options), 64, 48).empty());
        return read.deepView;
    };
    const std::shared_ptr<const DeepView> view = readLine(line);
    ASSERT_TRUE(view);
    ParamsRecord fromFile;
    ParamsProblem problem;
    ASSERT_TRUE(readParams(writeParams(file), fromFile, problem)) << problem.english;
    FractalState loaded(64, 48, 1);
    applyParams(fromFile, loaded);
    ASSERT_TRUE(loaded.deepView);
    const auto same = [](const DeepView& a, const DeepView& b) {
        return (a.centreX - b.centreX).isZero() && (a.centreY - b.centreY).isZero() && a.radius.m == b.radius.m &&
               a.radius.e == b.radius.e;
    };
    EXPECT_TRUE(same(*view, *loaded.deepView));
    const int64_t stepBit = deepStep(shownView, 48).e;
    EXPECT_LT((view->centreX - shownView.centreX).leadingBit(), stepBit - 64);
    EXPECT_LT((view->centreY - shownView.centreY).leadingBit(), stepBit - 64);

    // Drawn from the line's view: the same cells. Copied again, the same
    // line, which reads back to that view bit for bit.
    handleCommand(CmdInitialView);
    ASSERT_FALSE(s().deepView);
    s().deepView = view;
    s().centreX = view->centreX.toDouble();
    s().centreY = view->centreY.toDouble();
    s().radius = toDouble(view->radius);
    ASSERT_EQ(startRender(s()), 0);
    EXPECT_EQ(cells(), drawn);
    handleCommand(CmdCopyCoordinates);
    EXPECT_EQ(fake::clipboard, copied);
}

// What "Parameter speichern…" writes, read back.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name with umlauts and ß is the name on disk (on Windows: the wide
// name), written new and replaced.
TEST_F(ShellFiles, ASaveKeepsANameOutsideTheCodePage)
{
    start("-w 64 -h 48");
    const fs::path path = dir / fs::path(u8"Grüße aus Köln.zeltrix");
    fake::savePath = std::string(reinterpret_cast<const char*>(path.u8string().c_str()));
    handleCommand(CmdSaveParameters);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    ASSERT_TRUE(fs::exists(path));
    const std::string first = contentOf(path);
    EXPECT_EQ(first.rfind("Zeltrix parameters", 0), 0u);
    // Saved again over it: replaced, and nothing beside it.
    handleCommand(CmdIterationsMore);
    handleCommand(CmdSaveParameters);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_NE(contentOf(path), first);
    EXPECT_EQ(contentOf(path).rfind("Zeltrix parameters", 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

#ifndef _WIN32

// The save follows a link and keeps it, keeps the mode of the file it
// replaces, and writes a FIFO (with a reader) or a device directly.
TEST_F(ShellFiles, ASaveFollowsLinksKeepsModesAndWritesFifosAndDevicesDirectly)
{
    start("-w 64 -h 48");
    fake::savePath = (dir / "plain.zeltrix").string();
    handleCommand(CmdSaveParameters);
    const std::string expected = contentOf(dir / "plain.zeltrix");
    ASSERT_EQ(expected.rfind("Zeltrix parameters", 0), 0u);
    fs::remove(dir / "plain.zeltrix");

    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "old.zeltrix") << "old";
    fs::permissions(dir / "real" / "old.zeltrix", fs::perms(0640));
    std::ofstream(dir / "own.zeltrix") << "old";
    fs::permissions(dir / "own.zeltrix", fs::perms(0604));
    fs::create_symlink("real/old.zeltrix", dir / "to-old");
    fs::create_symlink("real/new.zeltrix", dir / "to-new");  // to a name not there yet
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        const char* written;  // where the bytes end up
        fs::perms mode;
    };
    const Case cases[] = {
        {"to-old", "real/old.zeltrix", fs::perms(0640)},
        {"to-new", "real/new.zeltrix", fs::perms(0666 & ~mask)},  // a new file: the umask's bits
        {"own.zeltrix", "own.zeltrix", fs::perms(0604)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::calls.clear();
        fake::savePath = (dir / c.name).string();
        handleCommand(CmdSaveParameters);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        EXPECT_EQ(contentOf(dir / c.written), expected);
        EXPECT_EQ(fs::status(dir / c.written).permissions(), c.mode);
    }
    EXPECT_EQ(fs::read_symlink(dir / "to-old"), "real/old.zeltrix");
    EXPECT_EQ(fs::read_symlink(dir / "to-new"), "real/new.zeltrix");
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"own.zeltrix", "real", "to-new", "to-old"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    {
        FifoReader reader(dir / "fifo", true);
        fake::calls.clear();
        fake::savePath = (dir / "fifo").string();
        handleCommand(CmdSaveParameters);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        EXPECT_EQ(reader.readAll(), expected);
        EXPECT_FALSE(reader.rescued());
    }
    EXPECT_EQ(fs::symlink_status(dir / "fifo").type(), fs::file_type::fifo);
    // No reader: the viewer says so at once rather than wait for one.
    {
        FifoReader reader(dir / "fifo", false);
        fake::calls.clear();
        handleCommand(CmdSaveParameters);
        EXPECT_EQ(warnings(), std::vector<std::string>{"warning Zeltrix: Die Parameter konnten nicht gespeichert "
                                                       "werden.\n" +
                                                       fake::savePath + ": " + std::strerror(ENXIO)});
        reader.readAll();
        EXPECT_FALSE(reader.rescued());
    }
    fake::calls.clear();
    fake::savePath = "/dev/null";
    handleCommand(CmdSaveParameters);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);
}

// A write that fails halfway (here the file size limit) keeps the earlier
// file and leaves no temporary file.
TEST_F(ShellFiles, AWriteThatFailsHalfwayKeepsTheEarlierFile)
{
    start("-w 64 -h 48");
    std::ofstream(dir / "bild.zeltrix") << "old";
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    fake::savePath = (dir / "bild.zeltrix").string();
    handleCommand(CmdSaveParameters);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"warning Zeltrix: Die Parameter konnten nicht gespeichert werden.\n" +
                                       fake::savePath + ": " + std::strerror(EFBIG)});
    EXPECT_EQ(contentOf(dir / "bild.zeltrix"), "old");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"bild.zeltrix"});
}

#endif

}  // namespace
