// "Bild speichern…" through the fake platform's save dialog, the PNG read
// back with libpng.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/params_file.h"
#include "colour/gradient.h"
#include "fifo_reader.h"
#include "png_read.h"
#include "render/deep_view.h"
#include "render/workers.h"
#include "shell/menu.h"
#include "shell/save_picture.h"
#include "shell_fixture.h"
#include "view/compose.h"

namespace {

namespace fs = std::filesystem;

class ShellPicture : public ShellTest {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zeltrix-shell-picture-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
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

    // Runs the main loop until the save is done.
    void finishSave()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (pictureSaveRunning()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the save did not end";
            mainLoopPass();
        }
    }

    // Saves with the dialog's file type filter into name; the file's bytes.
    std::string save(int32_t filter, const std::string& name)
    {
        fake::savePath = (dir / name).string();
        fake::saveFilter = filter;
        handleCommand(CmdSavePicture);
        finishSave();
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The shown picture as the engine makes it at width x height, top line
    // first.
    std::vector<uint32_t> enginePicture(int32_t width, int32_t height)
    {
        FractalState other(width, height, 1);
        EXPECT_EQ(initState(other), 0);
        other.centreX = s().centreX;
        other.centreY = s().centreY;
        other.radius = s().radius;
        other.deepView = s().deepView;
        other.params = s().params;
        other.gradient = s().gradient;
        other.intensity = s().intensity;
        other.colourOffset = s().colourOffset;
        other.zoomAnimationMode = NoZoomAnimation;
        EXPECT_EQ(startRender(other), 0);
        while (publishedRows(other) < height) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<uint32_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        composeFrame(other, frame.data());
        shutdownState(other);
        std::vector<uint32_t> top(frame.size());
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(frame.data() + static_cast<std::size_t>(height - 1 - y) * width, width,
                        top.data() + static_cast<std::size_t>(y) * width);
        return top;
    }
};

TEST(PictureChoices, OnlyThoseWithinTheSampleLimit)
{
    struct Case {
        int32_t width, height;
        std::vector<std::string> names;
    };
    const std::string all[] = {
        "PNG-Bild, Fenstergröße (*.png)",
        "PNG-Bild, Fenstergröße, 2×2 abgetastet (*.png)",
        "PNG-Bild, Fenstergröße, 4×4 abgetastet (*.png)",
        "PNG-Bild, doppelte Größe (*.png)",
        "PNG-Bild, doppelte Größe, 2×2 abgetastet (*.png)",
        "PNG-Bild, vierfache Größe (*.png)",
    };
    const Case cases[] = {
        {640, 480, {all, all + 6}},
        {2048, 2048, {all, all + 6}},  // 4 x 4 the size: 64 Mi samples, the limit
        {2049, 2048, {all[0], all[1], all[3]}},
        {4096, 4096, {all[0], all[1], all[3]}},
        {4097, 1, {all[0], all[1], all[3]}},  // 4 x 4097 is wider than a picture may be
        {8192, 8192, {all[0]}},
    };
    for (const Case& c : cases) {
        PictureChoice choices[8];
        const int32_t count = pictureChoices(c.width, c.height, choices);
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) names.emplace_back(choices[i].name);
        EXPECT_EQ(names, c.names) << c.width << " x " << c.height;
    }
}

// The file is the engine's picture of the chosen size, with the parameter
// text of what was shown.
TEST_F(ShellPicture, SavedPngIsTheEnginesPictureOfThatSize)
{
    struct Case {
        int32_t filter, scale;
    };
    const Case cases[] = {{0, 1}, {3, 2}, {5, 4}};
    start("-w 40 -h 30 -t 1 -c 3 -m 0.7");
    mouseWheel(11, 7, 1);
    handleCommand(CmdPreset2);
    waitRendered();
    EXPECT_EQ(fake::saveFilters.size(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string file = save(c.filter, "bild.png");
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        EXPECT_EQ(fake::saveFilters.size(), 6u);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(decodePng(file, width, height), enginePicture(40 * c.scale, 30 * c.scale));
        EXPECT_EQ(width, 40u * c.scale);
        EXPECT_EQ(height, 30u * c.scale);
        std::string text;
        ParamsProblem problem;
        ASSERT_TRUE(paramsTextOfPng(file, text, problem)) << problem.english;
        EXPECT_EQ(text, writeParams(s(), 2, ""));
        EXPECT_EQ(fake::title, "Zeltrix");
    }
    EXPECT_NE(std::find(fake::calls.begin(), fake::calls.end(), "ask save Bild speichern fraktal.png"),
              fake::calls.end());
    fs::remove(dir / "bild.png");
    EXPECT_TRUE(fs::is_empty(dir));  // no temporary file is left
}

TEST_F(ShellPicture, APictureOfADeepViewIsThatDeepView)
{
    start("-w 40 -h 30 -i 1000");
    // About i, where every depth shows spirals.
    s().deepView = std::make_shared<const DeepView>(
        DeepView{BigReal::fromDouble(0.0), BigReal::fromDouble(1.0), FloatExp{0.5, -299}});
    s().centreX = 0.0;
    s().centreY = 1.0;
    s().radius = 0x1p-300;
    startRender(s());
    waitRendered();
    for (const int32_t filter : {0, 3}) {
        SCOPED_TRACE(filter);
        const int32_t scale = filter == 0 ? 1 : 2;
        const std::vector<uint32_t> expected = enginePicture(40 * scale, 30 * scale);
        ASSERT_GT(std::set<uint32_t>(expected.begin(), expected.end()).size(), 10u);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(decodePng(save(filter, "tief.png"), width, height), expected);
    }
}

TEST_F(ShellPicture, SupersamplingAFlatRegionGivesThePlainPicture)
{
    // Every point escapes at the first step.
    start("-w 24 -h 10 -t 1 -x 10 -y 10 -r 1 -c 5");
    const std::string plain = save(0, "plain.png");
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = decodePng(plain, width, height);
    ASSERT_EQ(pixels.size(), 240u);
    EXPECT_NE(pixels[0], 0u);
    for (const int32_t filter : {1, 2}) EXPECT_EQ(decodePng(save(filter, "samples.png"), width, height), pixels);
    // Edges are smoothed: the 2 x 2 picture of the whole set differs.
    keyPressed(Key::Home);
    EXPECT_NE(decodePng(save(1, "samples.png"), width, height), decodePng(save(0, "plain.png"), width, height));
}

TEST_F(ShellPicture, AFailedWriteShowsWhyAndLeavesNoFile)
{
    start("-w 24 -h 10");
    save(0, "fehlt/bild.png");
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].rfind("warning Zeltrix: Das Bild konnte nicht gespeichert werden.\n" +
                                      (dir / "fehlt/bild.png").string() + ": ",
                                  0),
              0u);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(fake::title, "Zeltrix");
    // Cancelled: nothing happens.
    fake::calls.clear();
    fake::savePath.clear();
    handleCommand(CmdSavePicture);
    EXPECT_FALSE(pictureSaveRunning());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A slow picture: the viewer zooms and refuses a second save meanwhile,
// the title counts, and the file holds the view of when it was asked for.
TEST_F(ShellPicture, TheViewerGoesOnWhileThePictureIsSaved)
{
    start("-w 40 -h 30 -t 1 -p 0 -i 1000000");
    const std::string before = writeParams(s(), 0, "");
    fake::savePath = (dir / "bild.png").string();
    fake::saveFilter = 5;  // four times the size
    handleCommand(CmdSavePicture);
    ASSERT_TRUE(pictureSaveRunning());
    EXPECT_EQ(fake::title.rfind("Zeltrix – Bild wird gespeichert: ", 0), 0u) << fake::title;
    EXPECT_EQ(fake::title.substr(fake::title.size() - 2), " %");
    const double radius = s().radius;
    handleCommand(CmdZoomIn);
    mainLoopPass();
    EXPECT_LT(s().radius, radius);
    handleCommand(CmdSavePicture);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "warning Zeltrix: Es wird schon ein Bild gespeichert. Ein weiteres Bild kann erst "
                              "gespeichert werden, wenn es fertig ist."}));
    std::vector<std::string> titles{fake::title};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pictureSaveRunning()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        mainLoopPass();
        if (fake::title != titles.back()) titles.push_back(fake::title);
    }
    EXPECT_EQ(titles.back(), "Zeltrix");
    std::ifstream in(dir / "bild.png", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string text;
    ParamsProblem problem;
    ASSERT_TRUE(paramsTextOfPng(file, text, problem)) << problem.english;
    EXPECT_EQ(text, before);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(decodePng(file, width, height).size(), 160u * 120u);
}

// The picture is composed, encoded and written off the main loop: here the
// writer waits for a FIFO's reader, and meanwhile the loop runs on, zooms,
// and refuses a second save; once read, the file is the engine's picture.
TEST_F(ShellPicture, TheWindowGoesOnWhileThePictureIsWritten)
{
    start("-w 100 -h 75 -t 1");
    waitRendered();
    const std::vector<uint32_t> expected = enginePicture(400, 300);
    ASSERT_EQ(::mkfifo((dir / "bild.png").c_str(), 0666), 0);
    FifoReader reader(dir / "bild.png", true, 4096);
    fake::savePath = (dir / "bild.png").string();
    fake::saveFilter = 5;  // four times the size
    handleCommand(CmdSavePicture);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pictureSaveRunning() && fake::title != "Zeltrix – Bild wird gespeichert: 100 %") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the rows did not end";
        mainLoopPass();
    }
    // The rows are done; nobody reads the FIFO yet, so the writing waits
    // once it has filled the pipe.
    while (reader.waiting() < 4096) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing was written";
        ASSERT_TRUE(pictureSaveRunning());
        mainLoopPass();
    }
    const double radius = s().radius;
    for (int pass = 0; pass < 50; ++pass) {
        ASSERT_TRUE(pictureSaveRunning()) << "pass " << pass;
        mainLoopPass();
    }
    handleCommand(CmdZoomIn);
    mainLoopPass();
    EXPECT_LT(s().radius, radius);
    handleCommand(CmdSavePicture);
    EXPECT_EQ(warnings().size(), 1u);  // "Es wird schon ein Bild gespeichert. …"
    EXPECT_TRUE(pictureSaveRunning());
    const std::string file = reader.readAll();
    EXPECT_FALSE(reader.rescued()) << "the main loop waited for the file";
    while (pictureSaveRunning()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the save did not end";
        mainLoopPass();
    }
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_EQ(fake::title, "Zeltrix");
    ASSERT_GT(file.size(), 4096u);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(decodePng(file, width, height), expected);
    EXPECT_EQ(fs::symlink_status(dir / "bild.png").type(), fs::file_type::fifo);
}

// The viewer closed while the picture is written: it ends at once, and the
// file is either not there or whole; no temporary file is left.
TEST_F(ShellPicture, ClosingWhileThePictureIsWrittenLeavesNoPartialFile)
{
    for (const int32_t passes : {0, 1, 3, 10}) {
        SCOPED_TRACE(passes);
        start("-w 200 -h 150 -t 1");
        fake::savePath = (dir / "bild.png").string();
        fake::saveFilter = 5;
        handleCommand(CmdSavePicture);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pictureSaveRunning() && fake::title != "Zeltrix – Bild wird gespeichert: 100 %") {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the rows did not end";
            mainLoopPass();
        }
        for (int pass = 0; pass < passes; ++pass) mainLoopPass();
        stopViewer();
        started = false;
        const std::vector<std::string> names = [&] {
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
            return found;
        }();
        if (!names.empty()) {
            EXPECT_EQ(names, std::vector<std::string>{"bild.png"});
            std::ifstream in(dir / "bild.png", std::ios::binary);
            const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            uint32_t width = 0, height = 0;
            EXPECT_EQ(decodePng(file, width, height).size(), 800u * 600u);
        }
        fs::remove(dir / "bild.png");
        ShellTest::TearDown();
    }
}

// Closed while the writer waits for a FIFO's reader that reads nothing:
// the viewer ends at once all the same.
TEST_F(ShellPicture, ClosingWhileAFifoIsNotReadDoesNotWait)
{
    start("-w 100 -h 75 -t 1");
    ASSERT_EQ(::mkfifo((dir / "bild.png").c_str(), 0666), 0);
    FifoReader reader(dir / "bild.png", true, 4096);
    fake::savePath = (dir / "bild.png").string();
    fake::saveFilter = 5;
    handleCommand(CmdSavePicture);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reader.waiting() < 4096) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing was written";
        ASSERT_TRUE(pictureSaveRunning());
        mainLoopPass();
    }
    stopViewer();
    started = false;
    EXPECT_FALSE(pictureSaveRunning());
    reader.readAll();
    EXPECT_FALSE(reader.rescued()) << "the close waited for the reader";
}

// The saved file keeps a link and the mode of the file it replaces, as
// the renderer's do.
TEST_F(ShellPicture, ASavedPictureFollowsALinkAndKeepsTheMode)
{
    start("-w 24 -h 10");
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "old.png") << "old";
    fs::permissions(dir / "real" / "old.png", fs::perms(0604));
    fs::create_symlink("real/old.png", dir / "link.png");
    const std::string file = save(0, "link.png");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    uint32_t width = 0, height = 0;
    EXPECT_EQ(decodePng(file, width, height).size(), 240u);
    EXPECT_EQ(fs::read_symlink(dir / "link.png"), "real/old.png");
    EXPECT_EQ(fs::status(dir / "real" / "old.png").permissions(), fs::perms(0604));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
}

}  // namespace
