// The Linux viewer driven for real, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/options.h"
#include "app/startup.h"
#include "platform/qt/qt_backend.h"
#include "render/state.h"
#include "shell/main_loop.h"
#include "shell/make_movie.h"
#include "shell/platform.h"
#include "shell/save_picture.h"
#include "shell/shell_state.h"

namespace {

class QtViewer : public testing::Test {
protected:
    bool running = false;

    // The Qt platform, with its wait for the next event bounded: a test has
    // no user whose event would end the wait of an idle viewer.
    void install()
    {
        resetShellVariables();
        installQtPlatform();
        backendWait = platform.waitForEvents;
        platform.waitForEvents = boundedWait;
        idleWaits = 0;
        boxes.callOnTimeout([this] { answerBox(); });
        boxes.start(20);
    }

    FractalState& start(const std::string& line)
    {
        install();
        running = startViewer(line);
        EXPECT_TRUE(running);
        return *fractalState;
    }

    // runViewer, ended with a failure if it is still running after the deadline.
    int runViewerBounded(const std::string& line)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        watchdog.callOnTimeout([] {
            ADD_FAILURE() << "the viewer was still running";
            shell.quitRequested = true;
        });
        watchdog.start(std::chrono::seconds(10));
        return runViewer(line);
    }

    void TearDown() override
    {
        boxes.stop();
        qtBackend.runFileDialog = nullptr;
        if (running) {
            platform.destroyMainWindow();
            stopViewer();
        }
        running = false;
        resetShellVariables();
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }

    // A file in a folder of this test's own.
    std::filesystem::path tempFile(const std::string& name)
    {
        if (directory.empty()) {
            directory = std::filesystem::temp_directory_path() / ("zeltrix-qt-" + std::to_string(getpid()));
            std::filesystem::create_directories(directory);
        }
        return directory / name;
    }

    // Main-loop passes until the picture is complete and on screen: until
    // the loop waits for the user.
    void runUntilComplete()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const FractalState& s = *fractalState;
        while (!(s.rowsRendered.load() == s.height && s.rowsComposed == s.height && !isZoomAnimating(s))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            mainLoopPass();
        }
        for (const int before = idleWaits; idleWaits == before;) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop never went idle";
            mainLoopPass();
        }
    }

    static void trigger(int id)
    {
        QAction* action = qtMenuAction(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }

    static bool checked(int id) { return qtMenuAction(id)->isChecked(); }
    static std::string label(int id) { return qtMenuAction(id)->text().toStdString(); }

    // Answers the next modal box, recording what it showed; "no box" if none comes.
    void answerNextBox(std::string& seen)
    {
        seen = "no box";
        expectedBox = &seen;
    }

private:
    static inline void (*backendWait)() = nullptr;
    static inline int idleWaits = 0;
    QTimer boxes;
    std::string* expectedBox = nullptr;
    std::filesystem::path directory;

    // The back-end's own wait, woken by a timer of ours if nothing else comes.
    static void boundedWait()
    {
        ++idleWaits;
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(10);
        backendWait();
    }

    // Every modal dialog is answered: one that a test expects with OK as it
    // records it, any other fails the test, so that none waits for a click.
    void answerBox()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box != nullptr && expectedBox != nullptr) {
            *expectedBox = std::string(box->icon() == QMessageBox::Warning ? "warning " : "info ") +
                           box->windowTitle().toStdString() + ": " + box->text().toStdString();
            expectedBox = nullptr;
            box->button(QMessageBox::Ok)->click();
            return;
        }
        ADD_FAILURE() << "an unexpected dialog: " << modal->windowTitle().toStdString()
                      << (box != nullptr ? ": " + box->text().toStdString() : std::string());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
};

TEST_F(QtViewer, WindowMenusAndLabels)
{
    start("");
    MainWindow* window = qtBackend.mainWindow;
    EXPECT_EQ(window->windowTitle().toStdString(), "Zeltrix");
    EXPECT_EQ(qtBackend.view->size(), QSize(640, 480));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
    std::vector<std::string> titles;
    QList<QKeySequence> mnemonics;
    for (QAction* menu : window->menuBar()->actions()) {
        titles.push_back(menu->text().remove(QLatin1Char('&')).toStdString());  // as shown
        mnemonics.push_back(QKeySequence::mnemonic(menu->text()));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Datei", "Fraktal", "Berechnung", "Farbe", "Ansicht", "?"}));
    EXPECT_EQ(mnemonics, (QList<QKeySequence>{QKeySequence("Alt+D"), QKeySequence("Alt+F"), QKeySequence("Alt+B"),
                                              QKeySequence("Alt+R"), QKeySequence("Alt+A"), QKeySequence("Alt+?")}));
    EXPECT_EQ(qtMenuAction(CmdCopyCoordinates)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(qtMenuAction(CmdQuit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(qtMenuAction(CmdSaveParameters)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(qtMenuAction(CmdLoadParameters)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(qtMenuAction(CmdSavePicture)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(label(CmdSavePicture), "Bild speichern…");
    EXPECT_EQ(label(CmdSaveParameters), "Parameter speichern…");
    EXPECT_EQ(label(CmdLoadParameters), "Parameter laden…");
    EXPECT_TRUE(qtMenuAction(CmdZoomIn)->shortcut().isEmpty());
    EXPECT_EQ(label(CmdCopyCoordinates), "Koordinaten kopieren");
    EXPECT_EQ(label(CmdPeriodicity), "Periodizitäts-Test");
    EXPECT_EQ(label(CmdPreset5), "Grün");
    EXPECT_EQ(label(CmdStepBack), "Schritt zurück");
    EXPECT_EQ(label(CmdIterationsLabel), "Iterationen: 256");
    EXPECT_EQ(label(CmdBailoutLabel), "Grenzwert: 4.0");
    EXPECT_EQ(label(CmdIntensityLabel), "Stärke: 1.0000");
    for (int id : {CmdMandelbrotSmooth, CmdPeriodicity, CmdPreset0, CmdOneSecondAnimation})
        EXPECT_TRUE(checked(id)) << id;
    for (int id : {CmdMandelbrot, CmdJulia, CmdFormula, CmdPreset1, CmdCycling, CmdNoAnimation, CmdCoordinates})
        EXPECT_FALSE(checked(id)) << id;

    trigger(CmdIterationsMore);
    trigger(CmdPreset4);
    trigger(CmdMandelbrotSmooth);  // already checked: stays checked
    trigger(CmdCycling);
    mainLoopPass();
    EXPECT_EQ(label(CmdIterationsLabel), "Iterationen: 512");
    EXPECT_TRUE(checked(CmdPreset4));
    EXPECT_FALSE(checked(CmdPreset0));
    EXPECT_TRUE(checked(CmdMandelbrotSmooth));
    EXPECT_TRUE(checked(CmdCycling));
    trigger(CmdIterationsLess);
    trigger(CmdIterationsLess);
    EXPECT_EQ(label(CmdIterationsLabel), "Iterationen: 128");
    trigger(CmdMandelbrot);
    EXPECT_TRUE(checked(CmdMandelbrot));
    EXPECT_FALSE(checked(CmdMandelbrotSmooth));
}

TEST_F(QtViewer, MouseZoomAndSeedPick)
{
    FractalState& s = start("-w 160 -h 120");
    runUntilComplete();
    QTest::mousePress(qtBackend.view, Qt::LeftButton, {}, QPoint(80, 60));
    QTest::mouseMove(qtBackend.view, QPoint(100, 70));
    QTest::mouseRelease(qtBackend.view, Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_EQ(s.history[255].valid, 1);
    EXPECT_EQ(s.radius, 1.5 * 15 / 60);  // half height 15 of 60 pixels
    QTest::mouseClick(qtBackend.view, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(s.radius, 1.5);
    trigger(CmdJulia);
    EXPECT_EQ(s.params.type, MandelbrotSmooth);
    QTest::mousePress(qtBackend.view, Qt::LeftButton, {}, QPoint(0, 0));
    EXPECT_EQ(s.params.type, Julia);
    EXPECT_TRUE(checked(CmdJulia));
    EXPECT_EQ(s.centreX, 0.0);
    QTest::mouseRelease(qtBackend.view, Qt::LeftButton, {}, QPoint(0, 0));
    EXPECT_FALSE(shell.bandActive);
}

// The keys and the wheel over the picture, Ctrl+C to the clipboard, the
// title during a seed pick, Ctrl+Q.
TEST_F(QtViewer, KeysWheelClipboardTitleAndQuit)
{
    FractalState& s = start("-w 160 -h 120 -z 0");
    QWidget* view = qtBackend.view;
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_EQ(s.radius, 0.375);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(s.radius, 1.5);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(s.centreX, -0.7 + 1.0);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(s.centreY, 0.75);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_EQ(s.radius, 6.0);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(s.centreX, -0.7);
    EXPECT_EQ(s.radius, 1.5);
    EXPECT_EQ(s.history[255].valid, 0);

    // Two notches at the centre pixel; half a notch waits for its other half.
    const auto turn = [view](int angle) {
        QWheelEvent wheel(QPointF(80, 59), view->mapToGlobal(QPointF(80, 59)), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    };
    turn(240);
    EXPECT_EQ(s.radius, 0.375);
    turn(-60);
    EXPECT_EQ(s.radius, 0.375);
    turn(-60);
    EXPECT_EQ(s.radius, 0.75);
    EXPECT_EQ(s.centreX, -0.7);

    // Shortcuts reach the active window only.
    qtBackend.mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(qtBackend.mainWindow));
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(
        QApplication::clipboard()->text().toStdString(),
        "zeltrix-render -w 160 -h 120 -t 2 -e 0 -sx 0 -sy 0 -x -0.7 -y 0 -r 0.75 -i 256 -b 4 -p 1 -c 0 -m 1 -a 8 --png "
        "zeltrix.png");

    trigger(CmdJulia);
    EXPECT_EQ(qtBackend.mainWindow->windowTitle().toStdString(), "Zeltrix – Punkt für die Julia-Konstante wählen");
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(qtBackend.mainWindow->windowTitle().toStdString(), "Zeltrix");

    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(shell.quitRequested);
}

TEST_F(QtViewer, EnterInTheFormulaFieldPressesErzeugen)
{
    FractalState& s = start("-w 64 -h 48");
    trigger(CmdFormula);
    ASSERT_NE(qtBackend.formulaWindow, nullptr);
    qtBackend.formulaWindow->edit->setText(QStringLiteral("z^3+c"));
    QTest::keyClick(qtBackend.formulaWindow->edit, Qt::Key_Return);
    EXPECT_EQ(s.params.type, FormulaWithC);
    qtBackend.formulaWindow->edit->setText(QStringLiteral("z^2"));
    QTest::keyClick(qtBackend.formulaWindow->edit, Qt::Key_Enter);  // the one on the keypad
    EXPECT_EQ(s.params.type, FormulaOfZ);
}

TEST_F(QtViewer, CompletePictureEqualsTheHeadlessRenderer)
{
    const std::string options = "-w 200 -h 150 -t 1 -c 2 -x -0.75 -y 0.1 -r 0.3";
    start(options);
    runUntilComplete();
    const QImage shown = qtBackend.view->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const std::filesystem::path png = tempFile("compare.png");
    const std::string command =
        std::string("timeout 60 \"") + ZELTRIX_RENDER_PATH + "\" " + options + " --png \"" + png.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const QImage rendered = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    std::filesystem::remove(png);
    ASSERT_EQ(shown.size(), QSize(200, 150));
    ASSERT_EQ(rendered.size(), QSize(200, 150));
    int differing = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) differing += shown.pixel(x, y) != rendered.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(QtViewer, OverlaysOnTheScreenOnly)
{
    start("-w 100 -h 80");
    const QImage first = qtBackend.view->grab().toImage();
    EXPECT_EQ(first.pixel(0, 0), qRgb(255, 255, 255));  // the progress line on the top row
    EXPECT_EQ(first.pixel(98, 0), qRgb(255, 255, 255));
    EXPECT_EQ(first.pixel(99, 0), qRgb(0, 0, 0));  // its end point is not drawn
    runUntilComplete();
    QTest::mousePress(qtBackend.view, Qt::LeftButton, {}, QPoint(50, 40));
    QTest::mouseMove(qtBackend.view, QPoint(60, 48));
    const QImage band = qtBackend.view->grab().toImage();
    EXPECT_EQ(band.pixel(40, 32), qRgb(255, 255, 255));  // the corners of the band
    EXPECT_EQ(band.pixel(60, 48), qRgb(255, 255, 255));
    EXPECT_NE(band.pixel(50, 40), qRgb(255, 255, 255));
    QTest::mouseRelease(qtBackend.view, Qt::LeftButton, {}, QPoint(60, 48));
}

TEST_F(QtViewer, FormulaWindowAndBoxes)
{
    FractalState& s = start("-w 64 -h 48");
    trigger(CmdFormula);
    FormulaWindow* window = qtBackend.formulaWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Formel eingeben");
    EXPECT_EQ(window->size(), QSize(320, 72));
    EXPECT_EQ(window->edit->geometry(), QRect(48, 8, 264, 24));
    EXPECT_EQ(window->button->geometry(), QRect(8, 40, 80, 24));
    EXPECT_EQ(window->button->text().toStdString(), "Erzeugen");
    trigger(CmdFormula);
    EXPECT_EQ(qtBackend.formulaWindow, window);  // raised, not a second one

    std::string seen;
    window->edit->setText(QString::fromUtf8("ä+z"));
    answerNextBox(seen);
    QTest::mouseClick(window->button, Qt::LeftButton);
    EXPECT_EQ(seen, "warning Fehler beim Auflösen des Funktionsterms: Ungültiger Token: ä");
    window->edit->setText(QStringLiteral("z^3+c"));
    QTest::mouseClick(window->button, Qt::LeftButton);
    EXPECT_EQ(s.params.type, FormulaWithC);
    EXPECT_TRUE(checked(CmdFormula));

    window->close();  // its close box
    mainLoopPass();
    EXPECT_EQ(qtBackend.formulaWindow, nullptr);
    EXPECT_FALSE(shell.formulaWindowOpen);
    trigger(CmdFormula);
    ASSERT_NE(qtBackend.formulaWindow, nullptr);
    EXPECT_EQ(qtBackend.formulaWindow->edit->text().toStdString(), "z^3+c");
    trigger(CmdMandelbrot);
    EXPECT_EQ(qtBackend.formulaWindow, nullptr);

    answerNextBox(seen);
    trigger(CmdInfo);
    EXPECT_EQ(seen.rfind("info Info: Zeltrix", 0), 0u) << seen;
}

// Beyond QLineEdit's default limit of 32767 characters, set, pasted or
// typed: the whole text ends in «+c» and draws the kind with c, its first
// 32767 characters would be a formula of z alone.
TEST_F(QtViewer, LongFormulasReachTheCompilerWhole)
{
    FractalState& s = start("-w 16 -h 12 -i 2");
    std::string text = "z^2";
    while (text.size() < 40000) text += "+0";
    text += "+c";
    ASSERT_EQ(text.substr(0, 32767).find('c'), std::string::npos);
    ASSERT_EQ(text[32766], '0');
    const QString whole = QString::fromStdString(text);
    trigger(CmdFormula);
    FormulaWindow* window = qtBackend.formulaWindow;
    ASSERT_NE(window, nullptr);
    const std::pair<const char*, std::function<void(QLineEdit*)>> ways[] = {
        {"set", [&](QLineEdit* edit) { edit->setText(whole); }},
        {"pasted",
         [&](QLineEdit* edit) {
             QApplication::clipboard()->setText(whole);
             edit->clear();
             edit->paste();
         }},
        {"typed",
         [&](QLineEdit* edit) {
             edit->clear();
             edit->insert(whole);
         }},
    };
    for (const auto& [way, enter] : ways) {
        SCOPED_TRACE(way);
        window->edit->setText(QStringLiteral("z^2"));
        QTest::mouseClick(window->button, Qt::LeftButton);
        ASSERT_EQ(s.params.type, FormulaOfZ);
        enter(window->edit);
        EXPECT_EQ(window->edit->text().size(), whole.size());
        QTest::mouseClick(window->button, Qt::LeftButton);
        EXPECT_EQ(shell.formulaText.size(), text.size());
        EXPECT_EQ(s.params.type, FormulaWithC);
    }
    window->close();  // opened again, the window shows the whole text
    mainLoopPass();
    trigger(CmdFormula);
    ASSERT_NE(qtBackend.formulaWindow, nullptr);
    EXPECT_EQ(qtBackend.formulaWindow->edit->text().size(), whole.size());
}

TEST_F(QtViewer, ClosingDuringALongRenderEndsAtOnce)
{
    install();
    QTimer::singleShot(300, [] {
        if (qtBackend.mainWindow != nullptr) qtBackend.mainWindow->close();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(runViewerBounded("-w 64 -h 48 -i 1073741824 -p 0 -x 0 -r 0.01"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(qtBackend.mainWindow, nullptr);
    EXPECT_EQ(fractalState, nullptr);
}

// A zoom during a render that never ends: when its glide runs out, the
// picture is shown whole without waiting for the rows in flight, and the
// close box still ends the program at once.
TEST_F(QtViewer, AGlideThatRunsOutDuringAnEndlessRenderLeavesTheWindowUsable)
{
    install();
    QTimer::singleShot(300, [] {
        if (qtBackend.view != nullptr) QTest::mouseClick(qtBackend.view, Qt::RightButton, {}, QPoint(10, 10));
    });
    std::chrono::steady_clock::time_point closed;
    QTimer::singleShot(1800, [&] {
        closed = std::chrono::steady_clock::now();
        if (qtBackend.mainWindow != nullptr) qtBackend.mainWindow->close();
    });
    EXPECT_EQ(runViewerBounded("-n 4 -w 64 -h 48 -i 2147483647 -p 0 -x -0.2 -y 0 -r 0.1"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2));
    EXPECT_EQ(fractalState, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// The dialogs as the shell sets them up, answered without their modal loop:
// what is saved loads back.
TEST_F(QtViewer, ParameterFilesThroughTheFileDialogs)
{
    FractalState& s = start("-w 96 -h 72 -c 4");
    const std::filesystem::path file = tempFile("params.zeltrix");
    std::vector<std::string> seen;
    qtBackend.runFileDialog = [&](QFileDialog& dialog) {
        seen.push_back(dialog.windowTitle().toStdString() + " | " + dialog.nameFilters().join(" ; ").toStdString() +
                       " | " + dialog.defaultSuffix().toStdString() +
                       (dialog.acceptMode() == QFileDialog::AcceptSave ? " | save" : " | open"));
        return QString::fromStdString(file.string());
    };
    trigger(CmdSaveParameters);
    EXPECT_TRUE(std::filesystem::exists(file));
    const double radius = s.radius;
    trigger(CmdZoomIn);
    trigger(CmdPreset0);
    trigger(CmdLoadParameters);
    EXPECT_EQ(s.radius, radius);
    EXPECT_TRUE(checked(CmdPreset4));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Parameter speichern | Zeltrix-Parameter (*.zeltrix) ; Alle Dateien (*) | zeltrix | save",
                        "Parameter laden | Zeltrix-Parameter (*.zeltrix *.png) ; Alle Dateien (*) |  | open"}));
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// The picture's file types in the save dialog; the one chosen there gives
// the size of the file written once the main loop has finished it.
TEST_F(QtViewer, PictureSizeFromTheSaveDialogsFileType)
{
    start("-w 96 -h 72 -c 4");
    const std::filesystem::path file = tempFile("picture.png");
    std::string seen;
    qtBackend.runFileDialog = [&](QFileDialog& dialog) {
        seen = dialog.windowTitle().toStdString() + " | " + dialog.nameFilters().join(" ; ").toStdString() + " | " +
               dialog.defaultSuffix().toStdString() + " | " + dialog.selectedNameFilter().toStdString();
        dialog.selectNameFilter(dialog.nameFilters()[3]);
        return QString::fromStdString(file.string());
    };
    trigger(CmdSavePicture);
    EXPECT_EQ(seen,
              "Bild speichern | PNG-Bild, Fenstergröße (*.png) ; PNG-Bild, Fenstergröße, 2×2 abgetastet (*.png) ; "
              "PNG-Bild, Fenstergröße, 4×4 abgetastet (*.png) ; PNG-Bild, doppelte Größe (*.png) ; "
              "PNG-Bild, doppelte Größe, 2×2 abgetastet (*.png) ; PNG-Bild, vierfache Größe (*.png) | png | "
              "PNG-Bild, Fenstergröße (*.png)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The file is written off the main loop, which then restores the title.
    while (pictureSaveRunning()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        mainLoopPass();
    }
    EXPECT_EQ(qtBackend.mainWindow->windowTitle().toStdString(), "Zeltrix");
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(192, 144));
    std::filesystem::remove(file);
}

// The movie's save dialog: its sizes as file types, ".mp4" added to a name
// without an ending; cancelled, nothing starts.
TEST_F(QtViewer, MovieSizesInTheSaveDialogsFileTypes)
{
    start("-w 96 -h 72 -r 0.5");
    std::string seen;
    qtBackend.runFileDialog = [&](QFileDialog& dialog) {
        seen = dialog.windowTitle().toStdString() + " | " + dialog.nameFilters().join(" ; ").toStdString() + " | " +
               dialog.defaultSuffix().toStdString() + " | " + dialog.selectedNameFilter().toStdString();
        return QString();
    };
    trigger(CmdMakeMovie);
    EXPECT_EQ(seen,
              "Film erstellen | MP4-Film, 1280 × 720 (*.mp4) ; MP4-Film, 1920 × 1080 (*.mp4) ; "
              "MP4-Film, Fenstergröße (*.mp4) | mp4 | MP4-Film, 1280 × 720 (*.mp4)");
    EXPECT_FALSE(movieCreationRunning());
}

}  // namespace

namespace {

// The file dialogs speak German with Qt's translations, as the viewer loads
// them, and open in the folder of the file chosen last.
TEST_F(QtViewer, FileDialogsSpeakGermanAndOpenInTheFolderUsedLast)
{
    QTranslator* german = installGermanTranslations();
    ASSERT_NE(german, nullptr) << "qtbase_de is not installed";
    start("-w 96 -h 72");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zeltrix-qt-dialog-folder";
    std::filesystem::create_directories(dir);
    std::vector<std::string> buttons, folders;
    qtBackend.runFileDialog = [&](QFileDialog& dialog) {
        folders.push_back(dialog.directory().absolutePath().toStdString());
        for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
            buttons.push_back(button->text().remove(QLatin1Char('&')).toStdString());
        return QString();  // cancelled
    };
    trigger(CmdSaveParameters);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Speichern", "Abbrechen"}));
    shell.dialogFolder = dir.string();  // as a chosen file leaves it
    trigger(CmdLoadParameters);
    EXPECT_EQ(folders.back(), dir.string());
    EXPECT_EQ(buttons.at(2), "Öffnen");
    QCoreApplication::removeTranslator(german);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A menu opened with Alt and its letter and closed with Esc gives the keys
// back to the picture at once; Esc there then ends a waiting seed pick.
TEST_F(QtViewer, KeysReachThePictureAfterAMenuClosedWithEsc)
{
    FractalState& s = start("-w 160 -h 120 -z 0");
    qtBackend.mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(qtBackend.mainWindow));
    const auto typed = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget()
                                                                       : QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    typed(Qt::Key_D, Qt::AltModifier);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    typed(Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), qtBackend.view);
    typed(Qt::Key_Plus);
    EXPECT_EQ(s.radius, 0.375);
    trigger(CmdJulia);
    typed(Qt::Key_Escape);
    EXPECT_EQ(qtBackend.mainWindow->windowTitle().toStdString(), "Zeltrix");
    EXPECT_EQ(shell.seedPickType, Blank);
}

}  // namespace

namespace {

// The window icon in every size a desktop looks for, the same motif as the
// installed ones.
TEST_F(QtViewer, TheWindowIconComesInEverySize)
{
    start("-w 96 -h 72");
    const QIcon icon = qtBackend.mainWindow->windowIcon();
    QList<QSize> sizes;
    for (const int size : {16, 32, 48, 64, 128, 256}) sizes.append(QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), sizes);
    EXPECT_EQ(icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_RGB32), iconImage(256));
}

}  // namespace

namespace {

// The overlay of a deep view measured by Qt's own font: the centre is cut to
// the window, the radius has the line below it.
TEST_F(QtViewer, TheOverlayOfADeepViewFitsTheWindow)
{
    const std::string digits(400, '3');
    FractalState& s = start("-w 240 -h 180 -i 1000 -r 1e-300 -x 0.1" + digits + " -y 0.2" + digits);
    runUntilComplete();
    trigger(CmdCoordinates);
    const QImage image = qtBackend.view->grab().toImage();
    const QFontMetrics metrics(qtBackend.view->font());
    const int lineHeight = metrics.height();
    // The white box of each line: how far right it reaches on its middle row.
    const auto boxEnd = [&](int line) {
        const int y = line * lineHeight + lineHeight / 2;
        int end = -1;
        for (int x = 0; x < s.width; ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255)) end = x;
        return end;
    };
    const auto width = [&](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); };
    const std::string centre = centreLine(shell.coordinatesX, shell.coordinatesY,
                                          [&](const std::string& line) { return width(line) <= s.width; });
    EXPECT_NE(centre.find("… Y: "), std::string::npos) << centre;
    EXPECT_EQ(boxEnd(0) + 1, width(centre)) << centre;
    // A glyph's bearing may leave the box a few pixels off its advance.
    ASSERT_GT(std::abs(width("R: 1.00e-300") - width("Iterationen: 1000")), 8);
    EXPECT_LE(std::abs(boxEnd(1) + 1 - width("R: 1.00e-300")), 4);
    EXPECT_LE(std::abs(boxEnd(2) + 1 - width("Iterationen: 1000")), 4);
    EXPECT_GT(coordinatesText(s).find('\n'), 600u) << "the whole centre would be far wider";
}

}  // namespace

namespace {

// `zeltrix FILE` shows the file's view; Ctrl+V takes a copied line back
// from the system's clipboard, one history step.
TEST_F(QtViewer, TheFileOnTheCommandLineAndCtrlV)
{
    const std::filesystem::path file = tempFile("blick.zeltrix");
    {
        std::ofstream out(file, std::ios::binary);
        out << "Zeltrix parameters 1\nkind 1\nexponent 0\nseed-x 0\nseed-y 0\ncentre-x -0.75\ncentre-y 0.125\n"
               "radius 0.0625\niterations 300\nbailout 4\ncycle-test 1\ncolour 5\nintensity 1\ncycle-step 1\n";
    }
    FractalState& s = start("-w 96 -h 72 -z 0 " + file.string());
    EXPECT_EQ(s.params.type, Mandelbrot);
    EXPECT_EQ(s.centreX, -0.75);
    EXPECT_EQ(s.centreY, 0.125);
    EXPECT_EQ(s.radius, 0.0625);
    EXPECT_EQ(s.params.maxIterations, 300);
    EXPECT_TRUE(checked(CmdPreset5));
    EXPECT_EQ(label(CmdIterationsLabel), "Iterationen: 300");

    qtBackend.mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(qtBackend.mainWindow));
    QApplication::clipboard()->setText("zeltrix-render -w 96 -h 72 -x 0.25 -y -0.5 -r 0.001 -i 512 --png a.png");
    QTest::keyClick(qtBackend.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s.centreX, 0.25);
    EXPECT_EQ(s.centreY, -0.5);
    EXPECT_EQ(s.radius, 0.001);
    EXPECT_EQ(s.params.maxIterations, 512);
    QTest::keyClick(qtBackend.view, Qt::Key_Backspace);
    EXPECT_EQ(s.centreX, -0.75);

    std::string seen;
    answerNextBox(seen);
    QApplication::clipboard()->setText("kein Blick");
    QTest::keyClick(qtBackend.view, Qt::Key_V, Qt::ControlModifier);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen == "no box" && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    EXPECT_EQ(seen.rfind("warning Koordinaten einfügen: ", 0), 0u) << seen;
    EXPECT_EQ(s.centreX, -0.75);
}

}  // namespace

namespace {

// I doubles the limit, Shift+I halves it; "Iterationen automatisch" is
// checked at the end of "Berechnung".
TEST_F(QtViewer, KeysIAndShiftIAndTheAutomaticLimitsItem)
{
    FractalState& s = start("-w 96 -h 72");
    EXPECT_TRUE(checked(CmdAutoIterations));
    QTest::keyClick(qtBackend.view, Qt::Key_I);
    EXPECT_EQ(s.params.maxIterations, 512);
    EXPECT_EQ(label(CmdIterationsLabel), "Iterationen: 512");
    QTest::keyClick(qtBackend.view, Qt::Key_I, Qt::ShiftModifier);
    QTest::keyClick(qtBackend.view, Qt::Key_I, Qt::ShiftModifier);
    EXPECT_EQ(s.params.maxIterations, 128);
    trigger(CmdAutoIterations);
    EXPECT_FALSE(checked(CmdAutoIterations));
}

}  // namespace
