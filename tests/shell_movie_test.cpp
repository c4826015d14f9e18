// "Film erstellen…" through the fake platform's save dialog, with the real
// movie library behind it (and ffmpeg where it is installed).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/deep.h"
#include "render/deep_view.h"
#include "render/workers.h"
#include "shell/make_movie.h"
#include "shell/menu.h"
#include "shell/save_picture.h"
#include "shell_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string progressTitle = "Zeltrix – Film wird erstellt: ";

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        std::error_code ignored;
        if (!folder.empty() && fs::is_regular_file(fs::path(folder) / program, ignored)) return true;
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

class ShellMovie : public ShellTest {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zeltrix-shell-movie-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        ShellTest::TearDown();
        fs::remove_all(dir);
    }

    std::vector<std::string> warnings()
    {
        std::vector<std::string> found;
        std::copy_if(fake::calls.begin(), fake::calls.end(), std::back_inserter(found),
                     [](const std::string& call) { return call.rfind("warning ", 0) == 0; });
        return found;
    }

    std::vector<std::string> names()
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Starts a movie into dir/name with the window's size (the dialog's
    // third file type).
    void startMovie(const std::string& name)
    {
        fake::savePath = (dir / name).string();
        fake::saveFilter = 2;
        handleCommand(CmdMakeMovie);
    }

    // Runs the main loop until the movie has ended; the titles it showed.
    std::vector<std::string> finishMovie()
    {
        std::vector<std::string> titles{fake::title};
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (movieCreationRunning()) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the movie did not end";
                break;
            }
            mainLoopPass();
            if (fake::title != titles.back()) titles.push_back(fake::title);
        }
        return titles;
    }
};

// With the other saving item, as the first group of "Datei" ends.
TEST(MovieMenu, TheItemFollowsBildSpeichern)
{
    EXPECT_EQ(CmdMakeMovie, 40070);
    const MenuEntry* entry = menuItem(CmdMakeMovie);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &menuTable[2]);
    EXPECT_EQ(std::string(entry->text), "Film erstellen…");
    EXPECT_EQ(menuTable[1].id, CmdSavePicture);
    EXPECT_EQ(menuTable[3].kind, MenuEntryKind::Separator);
    EXPECT_EQ(entry->shortcutKey, 0);
}

TEST(MovieMenu, FileTypesAndFrameSizes)
{
    EXPECT_EQ(movieFilterNames(),
              (std::vector<std::string>{"MP4-Film, 1280 × 720 (*.mp4)", "MP4-Film, 1920 × 1080 (*.mp4)",
                                        "MP4-Film, Fenstergröße (*.mp4)"}));
    struct Case {
        int32_t filter, windowWidth, windowHeight, width, height;
    };
    const Case cases[] = {
        {0, 640, 480, 1280, 720}, {1, 640, 480, 1920, 1080}, {2, 640, 480, 640, 480},
        {2, 161, 91, 160, 90},  // the video's chroma wants even sides
        {2, 1, 1, 2, 2},          {-1, 640, 480, 1280, 720}, {3, 640, 480, 1280, 720},
    };
    for (const Case& c : cases) {
        int32_t width = 0, height = 0;
        movieFrameSize(c.filter, c.windowWidth, c.windowHeight, width, height);
        EXPECT_EQ(width, c.width) << c.filter << " " << c.windowWidth;
        EXPECT_EQ(height, c.height) << c.filter << " " << c.windowWidth;
    }
}

// The initial view, or one wider, is no zoom: a box, and no dialog.
TEST_F(ShellMovie, TheInitialViewIsRefusedBeforeTheDialog)
{
    start("-w 160 -h 90 -t 1");
    for (const int32_t zoomOuts : {0, 1}) {
        fake::calls.clear();
        for (int32_t i = 0; i < zoomOuts; ++i) handleCommand(CmdZoomOut);
        startMovie("film.mp4");
        EXPECT_FALSE(movieCreationRunning());
        EXPECT_EQ(warnings(), (std::vector<std::string>{
                                  "warning Zeltrix: Ein Film zoomt von der Anfangsansicht bis zur gezeigten Ansicht "
                                  "hinein. Die gezeigte Ansicht muss dafür kleiner sein als die Anfangsansicht."}));
        EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "ask save Film erstellen fraktal.mp4"), 0);
    }
    // Cancelled in the dialog: nothing happens.
    handleCommand(CmdZoomIn);
    handleCommand(CmdZoomIn);
    fake::calls.clear();
    fake::savePath.clear();
    handleCommand(CmdMakeMovie);
    EXPECT_EQ(fake::calls.front(), "ask save Film erstellen fraktal.mp4");
    EXPECT_FALSE(movieCreationRunning());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dir));
}

// A short movie to the view shown: the dialog offers the sizes, the title
// counts up while the viewer goes on, and the video is there at the end
// with nothing else beside it.
TEST_F(ShellMovie, AMovieIsWrittenInTheBackground)
{
    if (!onPath("ffmpeg") || !onPath("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe is not on PATH: no video can be made and read here";
    start("-w 160 -h 90 -t 1");
    handleCommand(CmdZoomIn);  // two doublings: 60 frames
    waitRendered();
    startMovie("film.mp4");
    ASSERT_TRUE(movieCreationRunning());
    EXPECT_EQ(fake::saveFilters, movieFilterNames());
    EXPECT_EQ(fake::title, progressTitle + "0 %");
    const double radius = s().radius;
    handleCommand(CmdZoomIn);
    mainLoopPass();
    EXPECT_LT(s().radius, radius);
    const std::vector<std::string> titles = finishMovie();
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles.back(), "Zeltrix");
    for (std::size_t i = 0; i + 1 < titles.size(); ++i) {
        ASSERT_EQ(titles[i].rfind(progressTitle, 0), 0u) << titles[i];
        if (i > 0) {
            EXPECT_GT(std::stoi(titles[i].substr(progressTitle.size())),
                      std::stoi(titles[i - 1].substr(progressTitle.size())));
        }
    }
    EXPECT_EQ(names(), std::vector<std::string>{"film.mp4"});
    std::ifstream in(dir / "film.mp4", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.substr(4, 4), "ftyp");  // an MP4 container
    // The window's size.
    if (std::FILE* probe = ::popen(("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                                    "csv=p=0 '" +
                                    (dir / "film.mp4").string() + "' 2>&1")
                                       .c_str(),
                                   "r")) {
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, probe) != nullptr;
        ::pclose(probe);
        EXPECT_TRUE(read);
        EXPECT_EQ(std::string(line), "160,90\n");
    } else {
        ADD_FAILURE() << "ffprobe could not be run";
    }
}

// Without ffmpeg the keyframes are left, and the box says where.
TEST_F(ShellMovie, WithoutFfmpegTheKeyframesAreLeft)
{
    const char* path = std::getenv("PATH");
    const std::string kept = path != nullptr ? path : "";
    fs::create_directories(dir / "leer");
    ::setenv("PATH", (dir / "leer").c_str(), 1);
    start("-w 160 -h 90 -t 1");
    handleCommand(CmdZoomIn);
    startMovie("film.mp4");
    finishMovie();
    ::setenv("PATH", kept.c_str(), 1);
    const std::string folder = (dir / "film.mp4.keyframes").string();
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "warning Zeltrix: Der Film konnte nicht erstellt werden: ffmpeg wurde nicht gefunden.\n"
                  "Die Schlüsselbilder liegen in " +
                  folder + ". Wo ffmpeg installiert ist, macht „zeltrix-movie assemble“ daraus den Film."}));
    EXPECT_EQ(names(), (std::vector<std::string>{"film.mp4.keyframes", "leer"}));
    EXPECT_TRUE(fs::exists(dir / "film.mp4.keyframes" / "keyframes" / "00000.png"));
    EXPECT_EQ(fake::title, "Zeltrix");
}

// A movie that cannot be written says why in a box when it ends, and
// leaves nothing.
TEST_F(ShellMovie, AFailureIsSaidInABox)
{
    start("-w 160 -h 90 -t 1");
    handleCommand(CmdZoomIn);
    startMovie("fehlt/film.mp4");
    finishMovie();
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(
        warnings()[0].rfind(
            "warning Zeltrix: Der Film konnte nicht erstellt werden.\n" + (dir / "fehlt/film.mp4").string() + "\n", 0),
        0u)
        << warnings()[0];
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(fake::title, "Zeltrix");
}

// A long reference orbit of the view shown leaves the title to the movie,
// and takes it once the movie has ended.
TEST_F(ShellMovie, AReferencesTitleWaitsForTheMovie)
{
    start("-w 160 -h 90 -t 1");
    handleCommand(CmdZoomIn);
    waitRendered();
    startMovie("film.mp4");
    ASSERT_TRUE(movieCreationRunning());
    // About i, which never escapes: the orbit runs its full length.
    struct FullOrbits {
        FullOrbits() { useDeepPeriodStop(false); }
        ~FullOrbits() { useDeepPeriodStop(true); }
    } fullOrbits;
    s().deepView = std::make_shared<const DeepView>(
        DeepView{BigReal::fromDouble(0.0), BigReal::fromDouble(1.0), FloatExp{0.5, -2999}});
    s().centreX = 0.0;
    s().centreY = 1.0;
    s().radius = 0.0;
    s().params.maxIterations = 2000000;
    ASSERT_EQ(startRender(s()), 0);
    fake::now += 1000;  // past the reference title's delay
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (movieCreationRunning()) {
        ASSERT_LT(Clock::now(), deadline) << "the movie did not end";
        mainLoopPass();
        if (movieCreationRunning()) {
            ASSERT_EQ(fake::title.rfind(progressTitle, 0), 0u) << fake::title;
        }
    }
    ASSERT_GE(referencePermille(s()), 0) << "the reference ended before the movie";
    mainLoopPass();
    EXPECT_EQ(fake::title.rfind("Zeltrix – Referenzbahn: ", 0), 0u) << fake::title;
}

// A slow movie: a second is refused, a seed pick and a picture being saved
// take the title for a while, and closing the viewer stops the movie at
// once and leaves no file.
TEST_F(ShellMovie, ClosingStopsTheMovieAndLeavesNoFile)
{
    for (const int32_t passes : {0, 20}) {
        SCOPED_TRACE(passes);
        // Beside the set: the deep keyframes (the first made) escape at
        // once, the wide ones hold the set, whose pixels run to the limit.
        start("-w 160 -h 90 -t 1 -p 0 -i 100000 -x 0.6 -y 0 -r 0.001");
        startMovie("film.mp4");
        ASSERT_TRUE(movieCreationRunning());
        EXPECT_EQ(fake::title, progressTitle + "0 %");
        handleCommand(CmdMakeMovie);
        EXPECT_EQ(warnings(),
                  (std::vector<std::string>{"warning Zeltrix: Es wird schon ein Film erstellt. Ein "
                                            "weiterer Film kann erst erstellt werden, wenn er fertig ist."}));
        for (int32_t pass = 0; pass < passes; ++pass) mainLoopPass();
        if (passes > 0) {
            // Some keyframes are on disk, and the title counts them.
            const fs::path keyframes = dir / "film.mp4.keyframes" / "keyframes";
            const auto anyPng = [&] {
                std::error_code ignored;
                for (const auto& entry : fs::directory_iterator(keyframes, ignored))
                    if (entry.path().extension() == ".png") return true;
                return false;
            };
            const auto made = Clock::now() + std::chrono::seconds(30);
            while (!anyPng() || fake::title == progressTitle + "0 %") {
                ASSERT_LT(Clock::now(), made) << "no keyframe was made";
                ASSERT_TRUE(movieCreationRunning()) << "the movie ended too soon";
                mainLoopPass();
            }
            handleCommand(CmdJulia);
            mainLoopPass();
            EXPECT_EQ(fake::title, "Zeltrix – Punkt für die Julia-Konstante wählen");
            keyPressed(Key::Escape);
            mainLoopPass();
            EXPECT_EQ(fake::title.rfind(progressTitle, 0), 0u) << fake::title;
            // A picture of a quick view: its title, then the movie's again.
            for (int32_t i = 0; i < 10; ++i) handleCommand(CmdIterationsLess);
            fake::savePath = (dir / "bild.png").string();
            fake::saveFilter = 0;
            handleCommand(CmdSavePicture);
            EXPECT_EQ(fake::title.rfind("Zeltrix – Bild wird gespeichert: ", 0), 0u) << fake::title;
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (pictureSaveRunning()) {
                ASSERT_LT(Clock::now(), deadline) << "the picture was not saved";
                mainLoopPass();
                if (!pictureSaveRunning()) break;
                EXPECT_EQ(fake::title.rfind("Zeltrix – Bild wird gespeichert: ", 0), 0u) << fake::title;
            }
            EXPECT_EQ(fake::title.rfind(progressTitle, 0), 0u) << fake::title;
            fs::remove(dir / "bild.png");
        }
        ASSERT_TRUE(movieCreationRunning());
        const auto before = Clock::now();
        stopViewer();
        started = false;
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(movieStopMilliseconds));
        EXPECT_FALSE(movieCreationRunning());
        EXPECT_EQ(names(), std::vector<std::string>{});
        ShellTest::TearDown();
    }
}

}  // namespace
