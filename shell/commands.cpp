/*
 * Turns menu commands, keys, mouse input and parameter texts into changes of the shared fractal
 * and shell state, and starts the renders these need. A menu command comes in by its id through
 * handleCommand, which finds its function in the menu table at the end; the mouse handlers call
 * the view functions directly. Both run inside a guard that copies view, parameters and history
 * first and puts them back when memory runs out before a render has started. Parameter files and
 * pasted lines meet in showParams. Apart from the commands, followIterationLimit judges finished
 * deep pictures and may raise the limit, with iterationsChosen remembering the one to return to.
 */
#include "shell/commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "app/options.h"
#include "app/params_file.h"
#include "app/startup.h"
#include "colour/gradient.h"
#include "formula/text_encoding.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/state.h"
#include "render/workers.h"
#include "shell/files.h"
#include "shell/format.h"
#include "shell/formula_window.h"
#include "shell/main_loop.h"
#include "shell/make_movie.h"
#include "shell/menu_marks.h"
#include "shell/platform.h"
#include "shell/save_picture.h"
#include "shell/shell_state.h"
#include "view/animation.h"
#include "view/compose.h"
#include "view/history.h"

const char* const infoCaption = "Info";

std::string infoText()
{
    return std::string("Zeltrix – Fraktale nach Mandelbrot, Julia und Newton\n") + "Version " + zeltrixVersion() +
           "\nProgrammiert von den Zeltrix-Entwicklern, 2026";
}

const char* const keysCaption = "Tastenkürzel";

// Also the caption of the warning boxes about parameter files.
const char* const mainTitle = "Zeltrix";
const char* const seedPickTitle = "Zeltrix – Punkt für die Julia-Konstante wählen";
const char* const saveParametersTitle = "Parameter speichern";
const char* const loadParametersTitle = "Parameter laden";
const char* const pasteCaption = "Koordinaten einfügen";

namespace {

// Dereferences the global pointer unchecked, so fractalState has to be set before any handler here
// runs.
FractalState& state()
{
    return *fractalState;
}

void invalidate()
{
    platform.invalidate();
}

// The folder of a path a dialog chose (UTF-8), where the next one opens.
void keepFolderOf(const std::string& path)
{
    // An empty path stands for no choice made in the dialog, and the remembered folder then stays.
    if (path.empty()) return;
    try {
        // Going through u8string makes the bytes count as UTF-8, whatever the system's narrow
        // encoding is. "/home/a/x.zeltrix" gives "/home/a"; a bare file name has an empty parent,
        // which the test below keeps out.
        const std::u8string folder =
            std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path().u8string();
        if (!folder.empty()) shell.dialogFolder.assign(folder.begin(), folder.end());
    } catch (const std::exception&) {
        // A path the system cannot take apart leaves the folder as it was.
    }
}

}  // namespace

const char* const depthNotice = "Maximale Zoomtiefe erreicht";

// The number depends on the parameters in force at the call, so the text is built when the notice
// is raised and not kept for later views.
std::string iterationsNotice()
{
    return "Für diese Tiefe sind höchstens " + std::to_string(deepIterationLimit(state().params)) +
           " Iterationen möglich.";
}

// Turns a refused zoom into the notice over the picture; a result other than the two refusals
// leaves an earlier notice alone.
void noteZoom(ZoomResult result)
{
    if (result == ZoomResult::TooDeep)
        shell.zoomNotice = depthNotice;
    else if (result == ZoomResult::TooManyIterations)
        shell.zoomNotice = iterationsNotice();
    else
        return;
    // The render count stored with the notice ties it to the picture shown now: a later render
    // makes the two numbers differ.
    shell.zoomNoticeRenders = state().rendersStarted;
    invalidate();
}

namespace {

// The kind's initial view, which the doubles resolve: drawn with the limit
// the user chose.
void resetToInitialView(FractalState& s)
{
    // A nonzero iterationsChosen is the limit from before the automatic raises. With 500 chosen
    // and 2000 in force, the new view starts with 500 again, and clearing the variable marks the
    // raise as over.
    resetView(s);
    if (iterationsChosen != 0) s.params.maxIterations = iterationsChosen;
    iterationsChosen = 0;
}

}  // namespace

// Mandelbrot kinds and Newton are drawn at once. A Julia kind needs a constant first, so it makes
// sure a matching Mandelbrot picture is shown, arms seedPickType and leaves the drawing to
// leftButtonDown. The exponent counts for the two power kinds alone.
void selectFractal(FractalType kind, int32_t exponent)
{
    FractalState& s = state();
    // Any choice ends a pending pick. The nested calls below clear it as well, which is why the
    // Julia cases arm it after them and not before.
    shell.seedPickType = Blank;
    // Read before the type is overwritten, because the kind shown so far decides whether the view
    // is kept.
    const FractalType shown = s.params.type;
    switch (kind) {
    case Mandelbrot:
        s.params.type = Mandelbrot;
        // The plain and the smooth kind show the same set, so a switch between them keeps the
        // place. Coming from another kind, or choosing Mandelbrot while it is shown, starts from
        // the initial view.
        if (shown != MandelbrotSmooth) resetToInitialView(s);
        startRender(s);
        break;
    case MandelbrotSmooth:
        s.params.type = MandelbrotSmooth;
        if (shown != Mandelbrot) resetToInitialView(s);
        startRender(s);
        break;
    case MandelbrotPower:
        s.params.type = MandelbrotPower;
        s.params.exponent = exponent;
        // The exponent changes the shape of the set, so the old view is not carried over, not even
        // between two powers.
        resetToInitialView(s);
        startRender(s);
        break;
    case Julia:
    case JuliaSmooth: {
        const FractalType other = kind == Julia ? JuliaSmooth : Julia;
        // The constant is already known here, so no pick is armed and the zoomed view stays.
        if (shown == other) {
            // The two quadratic Julia kinds switch into each other directly.
            s.params.type = kind;
            startRender(s);
            break;
        }
        // A quadratic Mandelbrot picture that is already shown stays with its zoom, so that the
        // constant can be picked from a detail of it.
        if (shown != Mandelbrot && shown != MandelbrotSmooth) selectFractal(Mandelbrot, 0);
        shell.seedPickType = kind;
        shell.seedPickExponent = 0;
        break;
    }
    case JuliaPower:
        // The exponent has to match too: with Mandelbrot^3 shown, Julia^4 first draws
        // Mandelbrot^4, while Julia^3 goes straight to the pick.
        if (!(shown == MandelbrotPower && s.params.exponent == exponent)) selectFractal(MandelbrotPower, exponent);
        shell.seedPickType = JuliaPower;
        shell.seedPickExponent = exponent;
        break;
    case Newton:
        s.params.type = Newton;
        resetToInitialView(s);
        startRender(s);
        break;
    default: break;
    }
    checkFractalMenu();
    closeFormulaWindowIfOpen();
}

namespace {

// The label "Iterationen: …" follows a limit raised or set back without a
// command of the menu.
void labelIterations()
{
    // raiseLabelled holds which form of the label was set last, so the menu is rewritten when the
    // state flips and not at each call.
    const bool raised = iterationsChosen != 0;
    if (raised == shell.raiseLabelled) return;
    shell.raiseLabelled = raised;
    updateMenuLabels();
}

// Runs a command; when memory runs out on the way (startRender refused, or
// an allocation failed), the view, the parameters and the history are put
// back as they were, the render in progress goes on and a box says why.
template <class Command>
void refusingWhenMemoryRunsOut(Command command)
{
    // Takes a callable without arguments and runs it exactly once, unless the copy made before it
    // fails, in which case it does not run at all. What it returns is ignored; failure is told by
    // bad_alloc or by renderRefused.
    FractalState& s = state();
    // Cleared first, so that a refusal left over from an earlier render is not blamed on this
    // command.
    s.renderRefused = false;
    const uint32_t renders = s.rendersStarted;
    bool refused = false;
    try {
        // What the guard can put back. Colours, intensity, the installed formula and other shell
        // settings are not among it, so a command that changes those must do so after its render
        // is accepted or restore them itself, as showParams does.
        struct Before {
            double centreX, centreY, radius;
            std::shared_ptr<const DeepView> deepView;
            FractalParams params;
            HistoryEntry history[historySize];
            FractalType seedPickType;
            int32_t seedPickExponent;
            int32_t iterationsChosen;
        };
        // Taken before the command touches anything: if this allocation fails, the outer catch has
        // nothing to restore. The deep view is shared through its pointer and not duplicated.
        auto before = std::make_unique<Before>(Before{s.centreX,
                                                      s.centreY,
                                                      s.radius,
                                                      s.deepView,
                                                      s.params,
                                                      {},
                                                      shell.seedPickType,
                                                      shell.seedPickExponent,
                                                      iterationsChosen});
        // An array cannot be initialised from another one, so the history starts empty above and
        // is filled here.
        std::copy(std::begin(s.history), std::end(s.history), before->history);
        // A try of its own inside the outer one, so that the copy is still alive when the command
        // has thrown and can be put back below.
        try {
            command();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        // What ran out after a render had started belongs to that render,
        // which stays; only a command that started none is taken back.
        refused = (refused || s.renderRefused) && s.rendersStarted == renders;
        if (refused) {
            s.centreX = before->centreX;
            s.centreY = before->centreY;
            s.radius = before->radius;
            s.deepView = std::move(before->deepView);
            s.params = std::move(before->params);
            std::copy(std::begin(before->history), std::end(before->history), s.history);
            shell.seedPickType = before->seedPickType;
            shell.seedPickExponent = before->seedPickExponent;
            iterationsChosen = before->iterationsChosen;
        }
    } catch (const std::bad_alloc&) {
        refused = true;  // not even the copy of the parameters fitted
    }
    // Cleared again, so the refusal reported here does not reach whoever looks at the flag next.
    s.renderRefused = false;
    if (!refused) {
        // A command may have put a raised limit back, for example by choosing another kind, and
        // the label then has to lose its addition.
        labelIterations();
        return;
    }
    // The box and the labels need memory themselves, at the moment when it has just run out. The
    // marks are set again because the command may have changed them before it was taken back.
    try {
        platform.warningBox("Zeltrix", memoryRefusal);
        checkFractalMenu();
        updateMenuLabels();
    } catch (const std::bad_alloc&) {
        // The menu keeps its old marks; the state is sound either way.
    }
}

}  // namespace

const char* const memoryRefusal = "Für diese Ansicht reicht der Speicher nicht. Das bisherige Bild bleibt.";

int32_t handleCommand(int32_t id)
{
    // Null for an id the table does not hold; an item that shows a value has an entry but no
    // function. Both end up with run null.
    const MenuEntry* item = menuItem(id);
    void (*const run)() = item != nullptr ? item->run : nullptr;
    // Ids that run nothing pass the guard as well, as every id always has.
    refusingWhenMemoryRunsOut([run] {
        if (run != nullptr) run();
    });
    // Comes after the guard, since a command may arm or end the seed pick and the guard may undo
    // that; the title follows what finally holds.
    updateWindowTitle();
    return 0;
}

namespace {

// What a Julia command showed before it armed the seed pick, when it
// switched to a Mandelbrot kind for the pick; Esc puts it back.
struct PickReturn {
    double centreX, centreY, radius;
    std::shared_ptr<const DeepView> deepView;
    FractalParams params;
    HistoryEntry history[historySize];
};
// Null while a pick is armed means that arming it drew nothing, so Esc just disarms. One left over
// from a pick that another kind's command ended is replaced when the next pick is armed.
std::unique_ptr<PickReturn> pickReturn;

// Wraps selectFractal for the Julia kinds and remembers the picture it replaces. From Newton,
// Julia^3 draws Mandelbrot^3 and keeps the Newton view; Julia^4 chosen next, with the pick still
// armed, keeps Newton and not Mandelbrot^3, so Esc leads back to Newton.
void selectJulia(FractalType kind, int32_t exponent)
{
    FractalState& s = state();
    // Has to be read before selectFractal, which clears the pick on entry.
    const bool armed = shell.seedPickType != Blank;
    // Copied before it is known whether it will be needed, because selectFractal overwrites the
    // view, the parameters and possibly the history.
    auto before = std::make_unique<PickReturn>(PickReturn{s.centreX, s.centreY, s.radius, s.deepView, s.params, {}});
    std::copy(std::begin(s.history), std::end(s.history), before->history);
    // Compared afterwards: an unchanged count means that the Mandelbrot picture was there already
    // and nothing was replaced.
    const uint32_t renders = s.rendersStarted;
    selectFractal(kind, exponent);
    // A pick armed already keeps what was shown before it; a command that
    // drew nothing new leaves nothing to put back.
    if (shell.seedPickType == Blank)
        pickReturn.reset();
    else if (!armed || !pickReturn)
        pickReturn = s.rendersStarted != renders ? std::move(before) : nullptr;
}

}  // namespace

void cancelSeedPick()
{
    // Makes Esc a key without effect when no constant is being chosen.
    if (shell.seedPickType == Blank) return;
    refusingWhenMemoryRunsOut([] {
        // Disarmed inside the guard, which arms it again if the render below is refused; the test
        // after the guard relies on this.
        shell.seedPickType = Blank;
        if (!pickReturn) return;
        FractalState& s = state();
        // Copied and not moved out of pickReturn, so that after a refusal a second Esc still finds
        // the whole view.
        s.centreX = pickReturn->centreX;
        s.centreY = pickReturn->centreY;
        s.radius = pickReturn->radius;
        s.deepView = pickReturn->deepView;
        s.params = pickReturn->params;
        std::copy(std::begin(pickReturn->history), std::end(pickReturn->history), s.history);
        startRender(s);
        checkFractalMenu();
        updateMenuLabels();
    });
    // Refused for memory, the pick stays armed with what it would restore.
    if (shell.seedPickType == Blank) pickReturn.reset();
    updateWindowTitle();
}

namespace {

// What the automatic limit counts on a finished picture.
struct LimitCounts {
    int64_t pixels = 0;
    // At the limit (cell 0).
    int64_t atLimit = 0;
    // At the limit beside an escaped pixel that took more than a quarter
    // of the limit: the escape counts grow towards these pixels, so that a
    // higher limit would let them escape too.
    int64_t unresolved = 0;
    // At the limit in the picture judged before and escaped now.
    int64_t freed = 0;
};

// Counts over a finished picture of width x height cells, where 0 means the limit was reached. The
// vector before holds a nonzero byte for each pixel at the limit in the picture judged earlier; an
// empty one switches the comparison off.
LimitCounts countLimit(const int32_t* cells, int32_t width, int32_t height, int32_t limit,
                       const std::vector<uint8_t>& before)
{
    LimitCounts c;
    // Widened before the multiplication, as the later products with 1000 need the room.
    c.pixels = int64_t{width} * height;
    // Cells are 16 times the count (or the smooth value).
    const int64_t near = int64_t{limit} * 16 / autoLimitNear;
    // The bounds test comes first, so pixels on the edge can ask about neighbours outside and get
    // false. With a limit of 1000 and a divisor of 4, near is 16000 / 4 = 4000, and a cell has to
    // exceed it, which means more than 250 iterations.
    const auto escapedNear = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const int32_t cell = cells[static_cast<std::size_t>(y) * width + x];
        return cell != 0 && cell > near;
    };
    // A mask from a picture with another number of pixels would be read at the wrong places or
    // past its end, so it is ignored.
    const bool compare = before.size() == static_cast<std::size_t>(c.pixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // An escaped pixel can be one that the last raise freed, but never an unresolved one,
            // so it is done with here.
            if (cells[i] != 0) {
                if (compare && before[i] != 0) ++c.freed;
                continue;
            }
            ++c.atLimit;
            // The four direct neighbours are asked, and the pixel counts once however many of them
            // qualify.
            if (escapedNear(x - 1, y) || escapedNear(x + 1, y) || escapedNear(x, y - 1) || escapedNear(x, y + 1))
                ++c.unresolved;
        }
    return c;
}

}  // namespace

// Doubles the limit step by step, one judgement for each finished render. A raise starts a new
// render and returns; whether it helped is found out by a later call, once that picture is
// complete. The function therefore has to be called repeatedly, and returns early while there is
// nothing new to judge.
void followIterationLimit()
{
    FractalState& s = state();
    labelIterations();
    // A limit the user set for this very view stays as it is.
    if (!shell.autoIterations || !s.deepView || shell.limitJudged == s.rendersStarted ||
        s.deepView == shell.limitSetFor)
        return;
    // The counts index the cells with the state's width and height, so a job of another size, left
    // from before a resize, must not be read. An unfinished one is not marked as judged and gets
    // its turn in a later call.
    const RenderJob* job = s.currentJob.get();
    if (job == nullptr || publishedRows(s) < s.height || job->width != s.width || job->height != s.height) return;
    // Set before the judgement, so that a picture found good enough is not counted again at each
    // call.
    shell.limitJudged = s.rendersStarted;
    const int32_t limit = s.params.maxIterations;
    // True after a raise on the same deep view object: the picture judged before had a lower
    // limit, so the pixels freed since then can be counted.
    const bool sameView = shell.limitView == s.deepView && shell.limitJudgedAt < limit;
    // The empty mask for a first look at a view. As both sides of the choice are existing vectors,
    // the stored mask is passed without a copy.
    static const std::vector<uint8_t> none;
    const LimitCounts c = countLimit(job->cells, s.width, s.height, limit, sameView ? shell.atLimit : none);
    try {
        // The new mask replaces the old one only after countLimit has compared the two. The limit
        // stored beside it is the one this picture was drawn with, not the raised one.
        shell.atLimit.resize(static_cast<std::size_t>(c.pixels));
        for (std::size_t i = 0; i < shell.atLimit.size(); ++i) shell.atLimit[i] = job->cells[i] == 0 ? 1 : 0;
        shell.limitView = s.deepView;
        shell.limitJudgedAt = limit;
    } catch (const std::bad_alloc&) {
        // Without a mask there is nothing to compare with; forgetting the view makes the next
        // picture be judged as a first look.
        shell.atLimit.clear();
        shell.limitView.reset();
    }
    const bool allAtLimit = c.atLimit == c.pixels;
    // Three cases follow. The tests in thousandths multiply instead of dividing, so small counts
    // are not rounded away: with 800 x 600 = 480000 pixels and a threshold of, say, 2 per mille,
    // 960 pixels are needed for a raise.
    if (allAtLimit) {
        // Nothing escaped: raised as far as autoLimitAllBlack.
        if (limit >= autoLimitAllBlack) return;
    } else if (sameView) {
        // After a raise: again while it changed the picture, until it frees
        // less than autoLimitFreedPerMille of the pixels.
        if (c.unresolved == 0 || c.freed * 1000 < c.pixels * autoLimitFreedPerMille) return;
    } else if (c.unresolved * 1000 < c.pixels * autoLimitPerMille) {
        // First look at the view: too few pixels seem about to escape for a higher limit to be
        // worth its time.
        return;
    }
    // Comparing with half the cap avoids both an overflow and a step beyond it. With a cap of
    // 50000, 20000 becomes 40000, then 50000 because 40000 lies above 25000.
    const int32_t cap = deepIterationLimit(s.params);
    const int32_t raised = limit > cap / 2 ? cap : limit * 2;
    // At the cap, or above it, there is nothing left to raise.
    if (raised <= limit) return;
    // Stored at the first raise alone. After 500, 1000 and 2000 it still says 500, the limit a new
    // view goes back to.
    if (iterationsChosen == 0) iterationsChosen = limit;
    s.params.maxIterations = raised;
    changeView(s, viewShown(s), ViewStep::Redraw);
    // Records that the label below already shows the raise, so labelIterations does not write the
    // menu a second time.
    shell.raiseLabelled = true;
    updateMenuLabels();
}

// Compares with what the title shows already, so it can be called after any command and reaches
// the platform only when a pick begins or ends.
void updateWindowTitle()
{
    const bool picking = shell.seedPickType != Blank;
    if (picking == shell.titleShowsPick) return;
    shell.titleShowsPick = picking;
    platform.setWindowTitle(picking ? seedPickTitle : mainTitle);
}

void mouseWheel(uint16_t x, uint16_t y, int32_t notches)
{
    // More notches than the history keeps could not be taken back.
    const int32_t steps = std::abs(std::clamp(notches, -historySize, historySize));
    // The sign chooses the direction and the magnitude the number of steps: -3 notches zoom out
    // three times by 2. Each step has a guard of its own, so when memory refuses the third, the
    // first two stay.
    for (int32_t i = 0; i < steps; ++i)
        refusingWhenMemoryRunsOut([&] { noteZoom(zoomAboutPixel(state(), x, y, notches > 0 ? 0.5 : 2.0)); });
}

// Keys that have a menu item go through its command and so do exactly what the item does. The
// arrows have none and bring their own guard; cancelSeedPick has one inside.
void keyPressed(Key key)
{
    // Arrows move the view by a quarter of its width or height.
    const auto pan = [](int32_t right, int32_t up) {
        refusingWhenMemoryRunsOut([=] { noteZoom(panView(state(), right, up)); });
    };
    switch (key) {
    case Key::Plus: handleCommand(CmdZoomIn); break;
    case Key::Minus: handleCommand(CmdZoomOut); break;
    case Key::Backspace: handleCommand(CmdStepBack); break;
    case Key::Home: handleCommand(CmdInitialView); break;
    case Key::Left: pan(-1, 0); break;
    case Key::Right: pan(1, 0); break;
    case Key::Up: pan(0, 1); break;
    case Key::Down: pan(0, -1); break;
    case Key::Escape: cancelSeedPick(); break;
    case Key::MoreIterations: handleCommand(CmdIterationsMore); break;
    case Key::FewerIterations: handleCommand(CmdIterationsLess); break;
    }
}

// The button has two meanings: with a pick armed it chooses the Julia constant, otherwise it
// starts the zoom rectangle. The first returns early, so the click that picks never opens a
// rectangle as well.
void leftButtonDown(uint16_t x, uint16_t y)
{
    FractalState& s = state();
    if (shell.seedPickType != Blank) {
        refusingWhenMemoryRunsOut([&] {
            // First of all, because it converts the pixel through the view still shown; after
            // resetToInitialView the same pixel would lie elsewhere. Kind and exponent come from
            // what selectFractal stored when it armed the pick.
            pickSeedAt(x, y);
            s.params.exponent = shell.seedPickExponent;
            s.params.type = shell.seedPickType;
            resetToInitialView(s);
            startRender(s);
            checkFractalMenu();
            shell.seedPickType = Blank;
            pickReturn.reset();
        });
        updateWindowTitle();
        return;
    }
    // The rectangle grows around the anchor as its centre. Zero half sizes mean nothing has been
    // drawn out yet, and leftButtonUp then does not zoom.
    shell.bandActive = true;
    shell.bandAnchorX = x;
    shell.bandAnchorY = y;
    shell.bandHalfWidth = 0;
    shell.bandHalfHeight = 0;
    invalidate();
}

void mouseMoved(uint16_t x, uint16_t y, bool leftButtonHeld)
{
    if (!shell.bandActive) return;
    if (leftButtonHeld)
        bandUpdate(x, y);
    else
        shell.bandActive = false;  // dropped without a zoom
    invalidate();
}

void leftButtonUp(uint16_t x, uint16_t y)
{
    if (shell.bandActive) {
        // Measured once more at the release, as the last move reported may lie short of it.
        bandUpdate(x, y);
        invalidate();
        // A click in place zooms nothing, and neither does a drag whose height is cut to 0: one
        // pixel sideways in a window of 800 x 600 gives 0.75, stored as 0.
        if (shell.bandHalfHeight != 0)
            refusingWhenMemoryRunsOut([] {
                noteZoom(zoomToBand(state(), {shell.bandAnchorX, shell.bandAnchorY, shell.bandHalfHeight}));
            });
    }
    shell.bandActive = false;
}

// Zooms out about the middle of the view as the menu item does, with the same factor; the position
// of the click is not used.
void rightButtonUp(uint16_t, uint16_t)
{
    refusingWhenMemoryRunsOut([] { noteZoom(zoomByFactor(state(), 4.0)); });
}

// Gives the rectangle the window's proportions by enlarging the side that is too short. At 800 x
// 600, a drag of 40 across and 60 down gives m = 80, so the half width becomes 80; one of 80
// across and 30 down gives m = 40, so the half height becomes 60.
void bandUpdate(int32_t x, int32_t y)
{
    shell.bandHalfWidth = std::abs(x - shell.bandAnchorX);
    shell.bandHalfHeight = std::abs(y - shell.bandAnchorY);
    const double w = windowWidth;
    const double h = windowHeight;
    const double m = shell.bandHalfHeight * w / h;
    if (shell.bandHalfWidth < m)
        shell.bandHalfWidth = static_cast<int32_t>(m);
    else
        shell.bandHalfHeight = static_cast<int32_t>(shell.bandHalfWidth * h / w);
}

// Writes the plane point of a pixel into the seed of the parameters and starts no render. The
// returned 0 carries no information.
int32_t pickSeedAt(int32_t x, int32_t y)
{
    FractalState& s = state();
    if (s.deepView) {
        // The seed stays a double: the one nearest the pixel's point.
        const FloatExp step = deepStep(*s.deepView, s.height);
        // Offsets from the middle in pixels, with y turned over since rows count downwards: in a
        // picture of 800 x 600 the top row gives 300 - 0 - 1 = 299, the bottom row -300, and the
        // leftmost column -400.
        const double dx = static_cast<double>(x - s.width / 2);
        const double dy = static_cast<double>(s.height / 2 - y - 1);
        // The sum is formed with the big numbers and rounded once at the end. Rounding the centre
        // first could swallow an offset as tiny as a deep view's.
        s.params.seedX = (s.deepView->centreX + BigReal::fromFloatExp(step * dx)).toDouble();
        s.params.seedY = (s.deepView->centreY + BigReal::fromFloatExp(step * dy)).toDouble();
        return 0;
    }
    // The radius is half the picture's height in the plane. With radius 1.5 and 600 rows a step is
    // 0.005; pixel (600, 99) of an 800 wide picture around (-0.5, 0) gives 200 * 0.005 - 0.5 = 0.5
    // and 200 * 0.005 = 1.
    const double step = 2.0 * s.radius / static_cast<double>(s.height);
    s.params.seedX = step * static_cast<double>(x - s.width / 2) + s.centreX;
    s.params.seedY = step * static_cast<double>(s.height / 2 - y - 1) + s.centreY;
    return 0;
}

namespace {

// The id has to be in the menu table, as the entry found is used without a test for null.
std::string menuText(MenuCommand id)
{
    return shownMenuText(menuItem(id)->text);
}

// "Strg+Umschalt+S", as German keyboards name the keys.
std::string germanShortcut(const MenuEntry& entry)
{
    return std::string("Strg+") + (entry.shortcutShift ? "Umschalt+" : "") + entry.shortcutKey;
}

}  // namespace

// Built from the menu table at each call, so a new item with a shortcut appears in the list by
// itself. The keys and mouse actions of the picture are written out here and have to be kept in
// step with keyPressed and the mouse handlers.
std::string keysText()
{
    std::string menus = "Menüs\n";
    std::string shortcuts;
    int depth = 0;
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& entry = menuTable[i];
        // Depth counts the open popups. It is raised in the condition below for popups alone, as
        // the right side is not evaluated for other entries; a nested one such as "Weitere" is
        // counted but gets no Alt line.
        if (entry.kind == MenuEntryKind::End) --depth;
        if (entry.kind == MenuEntryKind::Popup && depth++ == 0) {
            const std::string title = entry.text;
            // The letter after the mark is the key: "Fa&rbe" gives Alt+R.
            const std::size_t mark = title.find('&');
            if (mark != std::string::npos && mark + 1 < title.size())
                menus += std::string("Alt+") +
                         static_cast<char>(std::toupper(static_cast<unsigned char>(title[mark + 1]))) + ": Menü „" +
                         shownMenuText(entry.text) + "“\n";
        }
        // Value labels and items without a shortcut have 0 as their key and are left out.
        if (entry.kind == MenuEntryKind::Item && entry.shortcutKey != 0)
            shortcuts += germanShortcut(entry) + ": " + shownMenuText(entry.text) + "\n";
    }
    return menus + "\nMenübefehle\n" + shortcuts +
           "\nIm Bild\n"
           "+: " +
           menuText(CmdZoomIn) +
           "\n"
           "-: " +
           menuText(CmdZoomOut) +
           "\n"
           "Rücktaste: " +
           menuText(CmdStepBack) +
           "\n"
           "Pos 1: " +
           menuText(CmdInitialView) +
           "\n"
           "Pfeiltasten: die Ansicht um ein Viertel verschieben\n"
           "I: " +
           menuText(CmdIterationsMore) +
           "\n"
           "Umschalt+I: " +
           menuText(CmdIterationsLess) +
           "\n"
           "Esc: die Wahl der Julia-Konstante abbrechen\n"
           "Linke Maustaste ziehen: in das Rechteck zoomen\n"
           "Linke Maustaste nach „Julia…“: die Julia-Konstante wählen\n"
           "Rechte Maustaste: " +
           menuText(CmdZoomOut) +
           "\n"
           "Mausrad: um den Punkt unter dem Zeiger zoomen\n"
           "\nIm Fenster „Formel eingeben“\n"
           "Eingabetaste: Erzeugen";
}

// Starts the dialog in the folder of the previous choice and remembers that of the new one. The
// file type goes in and comes back through filterIndex; an empty result means there is nothing to
// save to.
std::string askSaveFile(const std::string& title, const std::string& suggestedName, FileKind kind, int32_t& filterIndex)
{
    std::string path = platform.askSavePath(title, shell.dialogFolder, suggestedName, kind, filterIndex);
    keepFolderOf(path);
    return path;
}

std::string askOpenFile(const std::string& title, FileKind kind)
{
    std::string path = platform.askOpenPath(title, shell.dialogFolder, kind);
    keepFolderOf(path);
    return path;
}

// The counterpart of recordOfRenderLine, which reads such a line back when it is pasted; an option
// added here has to be understood there.
std::string renderCommandLine()
{
    const FractalState& s = state();
    // A negative result of markedPreset means that no preset is marked, and the palette chosen
    // last is named instead.
    const int32_t preset = markedPreset() >= 0 ? markedPreset() : paletteChoice;
    // The values and digits of the parameter file, so that the line draws
    // the same pixels at any depth; it runs as pasted.
    std::string line = "zeltrix-render -w " + std::to_string(s.width) + " -h " + std::to_string(s.height) + " " +
                       paramsAsOptions(paramsOfState(s, preset, shell.installedFormula));
    // The formula is named only when the picture is drawn with it. It is quoted because brackets,
    // stars and blanks in it mean something to a shell.
    if (s.params.type == FormulaWithC || s.params.type == FormulaOfZ)
        line += " --formula " + shellQuoted(utf8FromFormulaText(shell.installedFormula));
    return line + " --png zeltrix.png";
}

namespace {

// ---- The menu's commands, marks and labels ---------------------------------

template <FractalType Kind, int32_t Exponent = 0>
void select()
{
    // The table stores plain functions without arguments, so kind and exponent are template
    // arguments. Julia kinds take the way that remembers what Esc has to bring back.
    if constexpr (Kind == Julia || Kind == JuliaSmooth || Kind == JuliaPower)
        selectJulia(Kind, Exponent);
    else
        selectFractal(Kind, Exponent);
}

// An exponent of 0 means it does not matter. With 3 given, the mark appears at the item of that
// power and not at the others of the same kind.
template <FractalType Kind, int32_t Exponent = 0>
bool shown()
{
    const FractalParams& p = state().params;
    return p.type == Kind && (Exponent == 0 || p.exponent == Exponent);
}

bool formulaShown()
{
    return state().params.type == FormulaWithC || state().params.type == FormulaOfZ;
}

void lessIterations()
{
    FractalState& s = state();
    // Halving 1 would leave a limit of 0; odd values round down, so 3 becomes 1.
    if (s.params.maxIterations < 2) return;
    // The limit the user sets is the one chosen, raised or not.
    iterationsChosen = 0;
    s.params.maxIterations /= 2;
    startRender(s);
    // Tells followIterationLimit to leave this limit alone for as long as the same deep view is
    // shown.
    shell.limitSetFor = s.deepView;
    updateMenuLabels();
}

void moreIterations()
{
    FractalState& s = state();
    // From 2^30 on, doubling would leave the range of 32 bits.
    if (s.params.maxIterations >= (1 << 30)) return;
    // Deep views have a limit of their own. With one of 50000, a value of 25000 may still double,
    // while 25001 brings the notice and leaves everything as it is, including a raise in force.
    if (s.deepView && s.params.maxIterations > deepIterationLimit(s.params) / 2) {
        shell.zoomNotice = iterationsNotice();
        shell.zoomNoticeRenders = s.rendersStarted;
        invalidate();
        return;
    }
    // Cleared after the refusals above, so that a limit which could not be doubled keeps its
    // automatic addition in the label.
    iterationsChosen = 0;
    // Only negative values from the command line can go this low.
    s.params.maxIterations = s.params.maxIterations < INT32_MIN / 2 ? INT32_MIN : s.params.maxIterations * 2;
    startRender(s);
    shell.limitSetFor = s.deepView;
    updateMenuLabels();
}

void scaleBailout(double factor)
{
    // Unlike the intensity, the bailout enters the calculation itself, so the picture has to be
    // rendered anew.
    state().params.bailout *= factor;
    startRender(state());
    updateMenuLabels();
}

void togglePeriodicity()
{
    state().params.periodicityCheck = state().params.periodicityCheck == 0 ? 1 : 0;
    startRender(state());
    updateMenuLabels();
}

template <int32_t Index>
void loadPreset()
{
    loadPalette(Index, state());
    checkColourMenu(Index);
}

template <int32_t Index>
bool presetMarked()
{
    return markedPreset() == Index;
}

void scaleIntensity(float factor)
{
    state().intensity *= factor;
    // The intensity affects the colouring alone: going back to row 0 has the finished cells
    // coloured again, without a new render.
    state().rowsComposed = 0;
    updateMenuLabels();
}

void toggleCycling()
{
    state().colourCycling = state().colourCycling == 0 ? 1 : 0;
    refreshMenu(CmdCycling, CmdCycling);
}

void initialView()
{
    changeView(state(), initialViewOf(state()), ViewStep::Start);
}

template <int32_t Mode>
void zoomAnimation()
{
    state().zoomAnimationMode = Mode;
    updateMenuLabels();
}

template <int32_t Mode>
bool zoomAnimationIs()
{
    return state().zoomAnimationMode == Mode;
}

void toggleCoordinates()
{
    shell.showCoordinates = !shell.showCoordinates;
    refreshMenu(CmdCoordinates, CmdCoordinates);
    invalidate();
}

// A nonzero iterationsChosen means the value shown is an automatic raise of the limit the user
// set.
std::string iterationsLabel()
{
    return "Iterationen: " + std::to_string(state().params.maxIterations) +
           (iterationsChosen != 0 ? " (automatisch)" : "");
}

void toggleAutoIterations()
{
    shell.autoIterations = !shell.autoIterations;
    // Off, the limit shown becomes the one chosen; on, the picture shown is
    // judged again.
    iterationsChosen = 0;
    // Any number but the current one makes followIterationLimit judge the picture again. For a
    // count of 0 the unsigned subtraction wraps round to the largest value, which differs as well.
    shell.limitJudged = state().rendersStarted - 1;
    // Without a remembered view the next judgement is a first look and does not ask whether an
    // earlier raise helped.
    shell.limitView.reset();
    refreshMenu(CmdAutoIterations, CmdAutoIterations);
    updateMenuLabels();
}

std::string bailoutLabel()
{
    return "Grenzwert: " + formatFixed(state().params.bailout, 1);
}

std::string intensityLabel()
{
    return "Stärke: " + formatFixed(static_cast<double>(state().intensity), 4);
}

constexpr MenuEntry popup(const char* title)
{
    // These helpers fill the entries by position, so their values have to follow the order of the
    // fields in MenuEntry.
    return {MenuEntryKind::Popup, 0, title};
}

// The fourth argument decides between the two forms of item: a function gives the mark, a
// character the shortcut. No form takes both.
constexpr MenuEntry item(MenuCommand id, const char* text, void (*run)(), bool (*checked)() = nullptr)
{
    return {MenuEntryKind::Item, id, text, run, checked};
}

// An item that shows a value and does nothing when chosen.
constexpr MenuEntry label(MenuCommand id, const char* text, std::string (*label)())
{
    return {MenuEntryKind::Item, id, text, nullptr, nullptr, label};
}

// An item with the shortcut Ctrl (and Shift) with the letter key.
constexpr MenuEntry item(MenuCommand id, const char* text, void (*run)(), char key, bool shift = false)
{
    return {MenuEntryKind::Item, id, text, run, nullptr, nullptr, key, shift};
}

void copyCoordinates()
{
    platform.setClipboardText(renderCommandLine());
}

void saveParameters()
{
    // The dialog needs the variable, but parameter files have one format and the answer is not
    // looked at.
    int32_t filterIndex = 0;
    const std::string path = askSaveFile(saveParametersTitle, "fraktal.zeltrix", FileKind::Parameters, filterIndex);
    if (path.empty()) return;
    // Without a marked preset the colours are those of preset 0.
    const int32_t preset = markedPreset() >= 0 ? markedPreset() : 0;
    // The whole text exists before the file is touched, so its size can be checked and a refusal
    // leaves a file of that name unchanged.
    const std::string text = writeParams(state(), preset, shell.installedFormula);
    // No file is written that could not be read back.
    if (text.size() > paramsMaxFileBytes) {
        platform.warningBox(mainTitle, "Die Parameter konnten nicht gespeichert werden.\n" + path +
                                           ": Die Datei wäre größer als 1 MiB (die Formel ist zu lang).");
        return;
    }
    std::string why;
    if (!writeFileReplacing(path, text, why))
        platform.warningBox(mainTitle, "Die Parameter konnten nicht gespeichert werden.\n" + path + ": " + why);
}

// Shows the view of a record readParams accepted and viewOfParamsProblem
// let pass, with its kind, limits and colours: one history step with the
// glide, as a zoom. False when the render found too little memory; the
// guard around every command then takes the view, the parameters and the
// history back.
bool showParams(const ParamsRecord& record, FractalState& s)
{
    // The file's view as applyParams decides it for this picture.
    FractalState file;
    // Set before applyParams, which fits the view to a picture of this size. The separate state
    // keeps the running one untouched until the values are complete.
    file.width = s.width;
    file.height = s.height;
    applyParams(record, file);
    // The guard's copy does not hold these two, so they are kept here for the case of a refusal.
    const float intensity = s.intensity;
    const int32_t cycleStep = s.cycleStep;
    // Limits and kind are in place before changeView, whose render works with the parameters as
    // they stand.
    s.params = std::move(file.params);
    iterationsChosen = 0;
    s.intensity = file.intensity;
    s.cycleStep = file.cycleStep;
    changeView(s, {file.centreX, file.centreY, file.radius, file.deepView}, ViewStep::Load);
    // The file's limit is chosen for its view.
    shell.limitSetFor = s.deepView;
    // What follows this test, the palette, the formula and the pick, cannot be undone by the guard
    // and is therefore changed only when the render was accepted.
    if (s.renderRefused) {
        s.intensity = intensity;
        s.cycleStep = cycleStep;
        return false;
    }
    loadPalette(record.preset, s);
    checkColourMenu(record.preset);
    // readParams has checked the formula as the formula window does; the
    // window shows it when it opens next.
    shell.installedFormula = record.formula;
    // A file without a formula clears the installed one but leaves the text the user last had in
    // the formula window.
    if (!record.formula.empty()) shell.formulaText = record.formula;
    shell.seedPickType = Blank;
    closeFormulaWindowIfOpen();
    checkFractalMenu();
    updateMenuLabels();
    return true;
}

}  // namespace

// Reads, checks and shows a file, with a separate message for one that cannot be read and for one
// whose content is refused. It relies on its callers for the guard: the menu command runs inside
// handleCommand's, and openFileArgument brings its own.
void openParametersFile(const std::string& path)
{
    std::string why;
    ParamsRecord record;
    ParamsProblem problem;
    // Starts as a failure, so that a reader which is never called cannot pass for a successful
    // one.
    ParamsRead outcome = ParamsRead::ReadFailed;
    const auto read = [&](const ReadBytes& bytes) { outcome = readParamsFrom(bytes, record, problem); };
    if (!readFileThrough(path, read, why)) {
        platform.warningBox(mainTitle, "Die Datei konnte nicht gelesen werden.\n" + path + ": " + why);
        return;
    }
    if (outcome != ParamsRead::Read) {
        platform.warningBox(mainTitle, "Die Parameter konnten nicht geladen werden.\n" + path + "\n" + problem.german);
        return;
    }
    FractalState& s = state();
    // Asked before showParams, so that a view which cannot be drawn leaves the state as it was.
    if (const ParamsProblem refusal = paramsProblemOfView(viewOfParamsProblem(record, s), record);
        !refusal.german.empty()) {
        platform.warningBox(mainTitle, "Die Parameter konnten nicht geladen werden.\n" + path + "\n" + refusal.german);
        return;
    }
    showParams(record, s);
}

void openFileArgument(const std::string& commandLine)
{
    // A limit the command line gives is chosen for its view.
    FractalState scan;
    // A value that marks the limit as not given: if it is still there after the scan, the line
    // named none. The scan goes into a state thrown away afterwards, as just this one answer is
    // wanted.
    scan.params.maxIterations = INT32_MIN;
    const int32_t palette = paletteChoice;  // pass 2 writes it
    scanPass2(commandLine, scan);
    paletteChoice = palette;
    if (scan.params.maxIterations != INT32_MIN) shell.limitSetFor = state().deepView;
    const std::string path = fileArgument(commandLine);
    if (path.empty()) return;
    // No menu command surrounds this call, so the guard is put around it here.
    refusingWhenMemoryRunsOut([&] { openParametersFile(path); });
}

namespace {

void loadParameters()
{
    const std::string path = askOpenFile(loadParametersTitle, FileKind::Parameters);
    if (!path.empty()) openParametersFile(path);
}

// Splits a command line into words as a POSIX shell does with the quoting
// shellQuoted writes: single quotes, double quotes, backslashes. False when
// a quote is left open.
bool shellWords(const std::string& line, std::vector<std::string>& words)
{
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string word;
        // Quoted and bare pieces that touch form one word: a'b c'd gives "ab cd". An empty pair of
        // quotes gives an empty word, which is kept.
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            const char c = line[i++];
            // Outside quotes a backslash makes the next character an ordinary one. As the last
            // character of the line it has nothing to act on and is kept as it is.
            if (c == '\\' && i < line.size()) {
                word += line[i++];
            } else if (c == '\'') {
                // Nothing is special between single quotes, not even a backslash. A quote in the
                // text is therefore written by closing, escaping and reopening: 'it'\''s' gives
                // "it's" from three pieces.
                const std::size_t close = line.find('\'', i);
                if (close == std::string::npos) return false;
                word += line.substr(i, close - i);
                i = close + 1;
            } else if (c == '"') {
                for (;;) {
                    if (i >= line.size()) return false;
                    const char d = line[i++];
                    if (d == '"') break;
                    // Between double quotes a backslash acts on these four characters only; before
                    // any other it stays in the word.
                    if (d == '\\' && i < line.size() && std::string_view("\\\"$`").find(line[i]) != std::string::npos)
                        word += line[i++];
                    else
                        word += d;
                }
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

// The record of a zeltrix-render line as "Koordinaten kopieren" writes it:
// the options of the command line, --formula and --png with their values.
// What the line leaves out stays as shown. False with why (German) when a
// part of it is no option.
bool recordOfRenderLine(const std::string& text, ParamsRecord& record, std::string& why)
{
    std::vector<std::string> words;
    if (!shellWords(text, words)) {
        why = "Ein Anführungszeichen wird nicht geschlossen.";
        return false;
    }
    // The program's name may be left out, so a line of options alone works too.
    if (!words.empty() && (words[0] == "zeltrix-render" || words[0] == "zeltrix")) words.erase(words.begin());
    std::string line;
    std::string formula;
    bool withFormula = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // These two take text and not numbers, so they are removed before the number options are
        // scanned. The picture's name is dropped, since pasting shows the view and writes no file.
        if (word == "--png" || word == "--formula") {
            if (i + 1 >= words.size()) {
                why = "Nach „" + word + "“ fehlt der Wert.";
                return false;
            }
            if (word == "--formula") {
                formula = formulaTextFromUtf8(words[i + 1]);
                withFormula = true;
            }
            ++i;
            continue;
        }
        // The remaining words are joined with blanks again, and a quoted one with a blank inside
        // would fall apart into several there.
        if (word.find(' ') != std::string::npos) {
            why = "„" + word + "“ ist keine Option.";
            return false;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (line.empty()) {
        why = "Der Text enthält keine Ansicht.";
        return false;
    }
    // What the scan would pass over is reported, so that a mistyped option does not silently leave
    // a value as it was.
    if (const std::vector<std::string> unused = unusedWords(line); !unused.empty()) {
        why = "„" + unused.front() + "“ ist keine Option mit Zahl.";
        return false;
    }
    const FractalState& s = state();
    FractalState scan;
    scan.params = s.params;
    scan.centreX = s.centreX;
    scan.centreY = s.centreY;
    scan.radius = s.radius;
    scan.intensity = s.intensity;
    scan.cycleStep = s.cycleStep;
    const int32_t palette = paletteChoice;  // pass 2 writes it
    // The scan writes the palette into a global. Setting that to the marked preset first makes a
    // line without a palette keep it; the old value is put back right after, as nothing may change
    // before the record is accepted.
    paletteChoice = markedPreset() >= 0 ? markedPreset() : paletteChoice;
    scanPass2(line, scan);
    const int32_t preset = paletteChoice;
    paletteChoice = palette;
    const FractalKind* kind = fractalKind(scan.params.type);
    const bool drawsFormula = kind != nullptr && kind->usesFormula;
    // A formula is recorded only for a kind that draws one: that of the line if given, otherwise
    // the installed one. For other kinds a given formula is dropped.
    record = paramsOfState(scan, preset, drawsFormula ? (withFormula ? formula : shell.installedFormula) : "");
    if (finerThanDoubles(scan, s.width, s.height)) {
        // The digits as written, as the command line takes them.
        record.deep = scanViewTexts(line);
    }
    return true;
}

// Takes either the text of a parameter file or a command line, told apart by the first words. Both
// become a record that has passed readParams before showParams gets it.
void pasteCoordinates()
{
    // A platform may offer no clipboard text at all; this then ends in the same message as an
    // empty clipboard.
    std::string text = platform.clipboardText != nullptr ? platform.clipboardText() : std::string();
    // Removes a UTF-8 byte order mark, which would hide the first words from the test below.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.erase(0, 3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        platform.warningBox(pasteCaption, "Die Zwischenablage enthält keinen Text.");
        return;
    }
    text.erase(0, first);
    ParamsRecord record;
    ParamsProblem problem;
    if (text.rfind("Zeltrix parameters", 0) == 0) {
        if (!readParams(text, record, problem)) {
            platform.warningBox(pasteCaption, "Die Parameter konnten nicht gelesen werden.\n" + problem.german);
            return;
        }
    } else {
        std::string why;
        if (!recordOfRenderLine(text, record, why)) {
            platform.warningBox(pasteCaption, "Die Zeile konnte nicht gelesen werden.\n" + why);
            return;
        }
        // Through the file's reader: its ranges and the formula window's test.
        const ParamsRecord line = record;
        // The values are written as a parameter file and read back. The copy is needed because
        // readParams fills record while the text comes from it.
        if (!readParams(writeParams(line), record, problem)) {
            // The line number in the message counts lines of the text written just now, which the
            // user never saw, so "Zeile 3: " is cut off and the reason after it stays.
            std::string reason = problem.german;
            if (const std::size_t colon = reason.find(": ");
                reason.rfind("Zeile ", 0) == 0 && colon != std::string::npos)
                reason.erase(0, colon + 2);
            platform.warningBox(pasteCaption, "Die Zeile konnte nicht gelesen werden.\n" + reason);
            return;
        }
    }
    if (const ViewProblem refusal = viewOfParamsProblem(record, state()); !refusal.empty()) {
        platform.warningBox(pasteCaption, "Diese Ansicht kann nicht gezeigt werden.\n" + refusal.german);
        return;
    }
    // The result can be ignored: a refusal leaves renderRefused set, and the guard around the
    // command restores the view and shows the box.
    showParams(record, state());
}

void quit()
{
    // As the close box: the main loop ends after this pass.
    shell.quitRequested = true;
}

constexpr MenuEntry separator{MenuEntryKind::Separator, 0, ""};
// Closes the popup opened last. keysText lowers its depth here, so a popup without its end would
// hide the Alt keys of the menus after it.
constexpr MenuEntry end{MenuEntryKind::End, 0, ""};

}  // namespace

// The nesting of the menus shows in the indentation.
// clang-format off
const MenuEntry menuTable[] = {
    popup("&Datei"),
        item(CmdSavePicture, "Bild speichern…", savePicture, 'S'),
        item(CmdMakeMovie, "Film erstellen…", createMovie),
        separator,
        item(CmdSaveParameters, "Parameter speichern…", saveParameters, 'S', true),
        item(CmdLoadParameters, "Parameter laden…", loadParameters, 'O'),
        separator,
        item(CmdCopyCoordinates, "Koordinaten kopieren", copyCoordinates, 'C'),
        item(CmdPasteCoordinates, "Koordinaten einfügen", pasteCoordinates, 'V'),
        separator,
        item(CmdQuit, "Beenden", quit, 'Q'),
    end,
    popup("&Fraktal"),
        item(CmdMandelbrot, "Mandelbrot", select<Mandelbrot>, shown<Mandelbrot>),
        item(CmdMandelbrotSmooth, "Mandelbrot (stufenlos)", select<MandelbrotSmooth>, shown<MandelbrotSmooth>),
        separator,
        item(CmdJulia, "Julia^2", select<Julia>, shown<Julia>),
        item(CmdJuliaSmooth, "Julia^2 (stufenlos)", select<JuliaSmooth>, shown<JuliaSmooth>),
        separator,
        popup("Weitere"),
            item(CmdMandelbrot3, "Mandelbrot^3", select<MandelbrotPower, 3>, shown<MandelbrotPower, 3>),
            item(CmdMandelbrot4, "Mandelbrot^4", select<MandelbrotPower, 4>, shown<MandelbrotPower, 4>),
            item(CmdMandelbrot5, "Mandelbrot^5", select<MandelbrotPower, 5>, shown<MandelbrotPower, 5>),
            item(CmdMandelbrot6, "Mandelbrot^6", select<MandelbrotPower, 6>, shown<MandelbrotPower, 6>),
            separator,
            item(CmdJulia3, "Julia^3", select<JuliaPower, 3>, shown<JuliaPower, 3>),
            item(CmdJulia4, "Julia^4", select<JuliaPower, 4>, shown<JuliaPower, 4>),
            item(CmdJulia5, "Julia^5", select<JuliaPower, 5>, shown<JuliaPower, 5>),
            item(CmdJulia6, "Julia^6", select<JuliaPower, 6>, shown<JuliaPower, 6>),
            separator,
            item(CmdNewton, "Newton", select<Newton>, shown<Newton>),
        end,
        separator,
        item(CmdFormula, "Eigene Formel", openFormulaWindow, formulaShown),
    end,
    popup("&Berechnung"),
        label(CmdIterationsLabel, "Iterationen: ", iterationsLabel),
        item(CmdIterationsLess, "Iterationen -", lessIterations),
        item(CmdIterationsMore, "Iterationen +", moreIterations),
        separator,
        label(CmdBailoutLabel, "Grenzwert: ", bailoutLabel),
        item(CmdBailoutLess, "Grenzwert -", [] { scaleBailout(0.5); }),
        item(CmdBailoutMore, "Grenzwert +", [] { scaleBailout(2.0); }),
        separator,
        item(CmdPeriodicity, "Periodizitäts-Test", togglePeriodicity,
             [] { return state().params.periodicityCheck != 0; }),
        separator,
        item(CmdAutoIterations, "Iterationen automatisch", toggleAutoIterations, [] { return shell.autoIterations; }),
    end,
    popup("Fa&rbe"),
        item(CmdPreset0, "Standard", loadPreset<0>, presetMarked<0>),
        item(CmdPreset1, "Farbraum", loadPreset<1>, presetMarked<1>),
        item(CmdPreset2, "Farbraum 2", loadPreset<2>, presetMarked<2>),
        item(CmdPreset3, "Schwarz/Weiss", loadPreset<3>, presetMarked<3>),
        item(CmdPreset4, "Rot", loadPreset<4>, presetMarked<4>),
        item(CmdPreset5, "Grün", loadPreset<5>, presetMarked<5>),
        item(CmdPreset6, "Blau", loadPreset<6>, presetMarked<6>),
        separator,
        label(CmdIntensityLabel, "Intensität: ", intensityLabel),
        item(CmdIntensityLess, "Intensität -", [] { scaleIntensity(0.5f); }),
        item(CmdIntensityMore, "Intensität +", [] { scaleIntensity(2.0f); }),
        separator,
        item(CmdCycling, "Animiert", toggleCycling, [] { return state().colourCycling != 0; }),
    end,
    popup("&Ansicht"),
        item(CmdZoomIn, "Hereinzoomen", [] { noteZoom(zoomByFactor(state(), 0.25)); }),
        item(CmdZoomOut, "Herauszoomen", [] { noteZoom(zoomByFactor(state(), 4.0)); }),
        separator,
        item(CmdStepBack, "Schritt zurück", [] { stepBack(state()); }),
        item(CmdInitialView, "Anfangsansicht", initialView),
        separator,
        item(CmdNoAnimation, "Keine Zoomanimation", zoomAnimation<NoZoomAnimation>,
             zoomAnimationIs<NoZoomAnimation>),
        item(CmdOneSecondAnimation, "1-Sekündige Zoomanimation", zoomAnimation<OneSecondZoomAnimation>,
             zoomAnimationIs<OneSecondZoomAnimation>),
        item(CmdDynamicAnimation, "Dynamische Zoomanimation", zoomAnimation<DynamicZoomAnimation>,
             zoomAnimationIs<DynamicZoomAnimation>),
        separator,
        item(CmdCoordinates, "Koordinaten anzeigen", toggleCoordinates, [] { return shell.showCoordinates; }),
    end,
    popup("&?"),
        item(CmdInfo, "Info", [] { platform.infoBox(infoCaption, infoText()); }),
        separator,
        item(CmdKeys, "Tastenkürzel…", [] { platform.infoBox(keysCaption, keysText()); }),
    end,
};
// clang-format on

const std::size_t menuTableSize = sizeof menuTable / sizeof menuTable[0];
