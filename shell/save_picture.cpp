/*
 * Renders the shown view again in a state of its own and writes it as a PNG while the viewer goes
 * on. savePicture sets up that state and starts the render; pollPictureSave, called repeatedly,
 * compares the published rows with the height and then hands the state to a worker thread, which
 * composes, averages, encodes and writes. Once the worker has set done, the next poll joins it and
 * reports a failure. The main loop's thread alone uses running itself, the title and the boxes;
 * the worker works on its Finishing.
 */
#include "shell/save_picture.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/output_file.h"
#include "app/params_file.h"
#include "app/png_encode.h"
#include "app/startup.h"
#include "base/threads.h"
#include "colour/gradient.h"
#include "colour/linear_light.h"
#include "render/state.h"
#include "render/workers.h"
#include "shell/commands.h"
#include "shell/menu_marks.h"
#include "shell/platform.h"
#include "shell/shell_state.h"
#include "view/compose.h"

const char* const savePictureTitle = "Bild speichern";

namespace {

// The numbers are the scale of the picture's sides and the samples along each side of a pixel: in
// a window of 800 × 600, 2 and 2 give 1600 × 1200 pixels from 3200 × 2400 samples.
constexpr PictureChoice allChoices[] = {
    {"PNG-Bild, Fenstergröße (*.png)", 1, 1},
    {"PNG-Bild, Fenstergröße, 2×2 abgetastet (*.png)", 1, 2},
    {"PNG-Bild, Fenstergröße, 4×4 abgetastet (*.png)", 1, 4},
    {"PNG-Bild, doppelte Größe (*.png)", 2, 1},
    {"PNG-Bild, doppelte Größe, 2×2 abgetastet (*.png)", 2, 2},
    {"PNG-Bild, vierfache Größe (*.png)", 4, 1},
};
constexpr int32_t choiceCount = static_cast<int32_t>(std::size(allChoices));

// The picture, once its rows are all published: composed, averaged,
// encoded and written on a thread of its own, so that the window never
// waits for it. The main loop looks at done; stop asks it to end early.
struct Finishing {
    std::unique_ptr<FractalState> state;
    std::string path;
    std::string params;
    int32_t width = 0, height = 0, samples = 1;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::string why;  // set before done: empty when the file was written
    WorkerThread thread;
};

// A save is in one of two phases: state is set while the rows are rendered, finishing once the
// worker has taken over. With both null no save is running.
struct PictureSave {
    std::unique_ptr<FractalState> state;
    std::string path;
    std::string params;
    int32_t width = 0, height = 0, samples = 1;
    // -1 equals no percentage, so the first showProgress sets the title even for 0.
    int32_t percentShown = -1;
    std::unique_ptr<Finishing> finishing;
};

PictureSave running;

std::string sizeText(int32_t width, int32_t height)
{
    return std::to_string(width) + " × " + std::to_string(height);
}

void restoreTitle()
{
    platform.setWindowTitle(shell.titleShowsPick ? seedPickTitle : mainTitle);
}

void showProgress(int32_t percent)
{
    if (percent == running.percentShown) return;
    running.percentShown = percent;
    platform.setWindowTitle(std::string(mainTitle) + " – Bild wird gespeichert: " + std::to_string(percent) + " %");
}

// Compose, average, encode and write; why says what failed.
void finishPicture(Finishing& f)
{
    FractalState& s = *f.state;
    std::vector<uint32_t> frame(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
    composeFrame(s, frame.data());
    // The colours are in frame now, so the render state is shut down before the pixels are
    // allocated. The object itself must stay until the reset below, as its width and height are
    // still read.
    shutdownState(s);
    // Bottom-up samples to top-down pixels, n sample rows a line.
    const int32_t n = f.samples;
    const auto sampleWidth = static_cast<std::size_t>(s.width);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
    std::vector<const uint32_t*> rows(static_cast<std::size_t>(n));
    for (int32_t line = 0; line < f.height; ++line) {
        for (int32_t k = 0; k < n; ++k) {
            const int32_t sampleRow = s.height - 1 - (line * n + k);
            rows[static_cast<std::size_t>(k)] = frame.data() + static_cast<std::size_t>(sampleRow) * sampleWidth;
        }
        averageSamples(rows.data(), n, f.width,
                       pixels.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(f.width));
    }
    // Clearing alone keeps the capacity; shrink_to_fit asks for the memory back before the encoder
    // needs its own.
    frame.clear();
    frame.shrink_to_fit();
    f.state.reset();
    const std::string file = encodePng(pixels.data(), f.width, f.height, f.params, &f.stop);
    pixels.clear();
    pixels.shrink_to_fit();
    // A viewer closed meanwhile writes nothing, or stops waiting for a
    // FIFO's reader.
    if (f.stop.load()) return;
    writeWholeFile(f.path, file, f.why, OutputFile::NeedsAReader, &f.stop);
}

void finishInBackground(void* raw)
{
    Finishing& f = *static_cast<Finishing*>(raw);
    try {
        finishPicture(f);
    } catch (const std::bad_alloc&) {
        f.why = "Nicht genug Speicher für ein Bild von " + sizeText(f.width, f.height) + " Bildpunkten.";
    }
    // Set after a failed allocation too, or the main loop would wait for this save forever. The
    // release pairs with the acquire in pollPictureSave, so that why is complete when done is
    // seen.
    f.done.store(true, std::memory_order_release);
}

void startFinishing()
{
    std::unique_ptr<Finishing> f;
    try {
        // Allocated before anything is moved out of running, so that after a failure
        // cancelPictureSave still finds the state to shut down.
        f = std::make_unique<Finishing>();
    } catch (const std::bad_alloc&) {
        // Copied for the box, since cancelPictureSave empties running.
        const std::string path = running.path, size = sizeText(running.width, running.height);
        cancelPictureSave();
        restoreTitle();
        platform.warningBox(mainTitle, "Das Bild konnte nicht gespeichert werden.\n" + path +
                                           ": Nicht genug Speicher für ein Bild von " + size + " Bildpunkten.");
        return;
    }
    f->state = std::move(running.state);
    // Copied and not moved: endFinishing names the path from the PictureSave.
    f->path = running.path;
    f->params = std::move(running.params);
    f->width = running.width;
    f->height = running.height;
    f->samples = running.samples;
    // running owns the Finishing before the thread gets a raw pointer to it. Its address on the
    // heap stays the same when endFinishing moves running away.
    running.finishing = std::move(f);
    showProgress(100);
    // The encoder's buffers live on the heap; the stack needs little.
    running.finishing->thread = startWorkerThread(finishInBackground, running.finishing.get(), 1 << 20);
}

void endFinishing()
{
    // Emptied before the box is shown, so that a poll while the box is open finds no save and
    // cannot end this one twice.
    PictureSave done = std::move(running);
    running = PictureSave{};
    // The worker must have returned before done goes out of scope and frees the Finishing it works
    // on.
    joinWorkerThread(done.finishing->thread);
    restoreTitle();
    if (!done.finishing->why.empty())
        platform.warningBox(mainTitle,
                            "Das Bild konnte nicht gespeichert werden.\n" + done.path + ": " + done.finishing->why);
}

}  // namespace

// Packs the choices that fit to the front and returns their number, so a dialog index counts these
// and not allChoices. pictureFilterNames and savePicture must therefore ask with the same size.
// The array needs room for choiceCount entries, as all may fit.
int32_t pictureChoices(int32_t width, int32_t height, PictureChoice* choices)
{
    int32_t count = 0;
    for (const PictureChoice& c : allChoices) {
        // Scale and samples count alike: double size with 2×2 samples has side 4, so 1920 × 1080
        // is checked as 7680 × 4320, or 33177600 samples. The 64-bit side makes the products below
        // 64-bit too.
        const int64_t side = int64_t{c.scale} * c.samples;
        if (width * side > maxWindowSide || height * side > maxWindowSide) continue;
        if (width * side * height * side > maxWindowPixels) continue;
        choices[count++] = c;
    }
    return count;
}

std::vector<std::string> pictureFilterNames()
{
    PictureChoice choices[choiceCount];
    const int32_t count = pictureChoices(clientWidth(), clientHeight(), choices);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.emplace_back(choices[i].name);
    return names;
}

bool pictureSaveRunning()
{
    return running.state != nullptr || running.finishing != nullptr;
}

// Ends a save in either phase without a box or a new title, and does no harm when none is running.
// It blocks until the worker has returned, because emptying running frees what the worker uses.
void cancelPictureSave()
{
    if (running.state != nullptr) shutdownState(*running.state);
    if (running.finishing != nullptr) {
        // The encoder looks at stop every line; the temporary file goes with it.
        running.finishing->stop.store(true);
        joinWorkerThread(running.finishing->thread);
    }
    running = PictureSave{};
}

void savePicture()
{
    if (pictureSaveRunning()) {
        platform.warningBox(mainTitle,
                            "Es wird schon ein Bild gespeichert. Ein weiteres Bild kann erst "
                            "gespeichert werden, wenn es fertig ist.");
        return;
    }
    PictureChoice choices[choiceCount];
    const int32_t count = pictureChoices(clientWidth(), clientHeight(), choices);
    if (count == 0) return;
    int32_t chosen = 0;
    const std::string path = askSaveFile(savePictureTitle, "fraktal.png", FileKind::Picture, chosen);
    if (path.empty()) return;
    // An index outside the choices that fit falls back to the first of them.
    if (chosen < 0 || chosen >= count) chosen = 0;
    const PictureChoice& choice = choices[chosen];
    const FractalState& shown = *fractalState;
    const int32_t width = shown.width * choice.scale;
    const int32_t height = shown.height * choice.scale;
    const int32_t n = choice.samples;
    // Built in a local, so that running stays empty until the render has started and an early
    // return leaves no half-made save behind.
    PictureSave save;
    save.path = path;
    save.width = width;
    save.height = height;
    save.samples = n;
    const auto outOfMemory = [&] {
        // The state is null here when its own allocation was what failed.
        if (save.state != nullptr) shutdownState(*save.state);
        platform.warningBox(mainTitle, "Das Bild konnte nicht gespeichert werden.\n" + path +
                                           ": Nicht genug Speicher für ein Bild von " + sizeText(width, height) +
                                           " Bildpunkten (" + std::to_string(pictureMebibytes(width * n, height * n)) +
                                           " MiB).");
    };
    try {
        save.state = std::make_unique<FractalState>(width * n, height * n, shown.threadCount);
        FractalState& s = *save.state;
        if (initState(s) != 0) return outOfMemory();
        s.centreX = shown.centreX;
        s.centreY = shown.centreY;
        s.radius = shown.radius;
        s.deepView = shown.deepView;
        s.params = shown.params;
        s.gradient = shown.gradient;
        s.intensity = shown.intensity;
        s.colourOffset = shown.colourOffset;
        s.cycleStep = shown.cycleStep;
        s.zoomAnimationMode = NoZoomAnimation;
        // Without a marked preset the colours are those of preset 0.
        const int32_t preset = markedPreset() >= 0 ? markedPreset() : 0;
        // Written now, so that a preset or formula chosen during the render does not get into the
        // file's parameters.
        save.params = writeParams(s, preset, shell.installedFormula);
        if (startRender(s) != 0) return outOfMemory();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
    running = std::move(save);
    // Polled at once, so that the title shows the save without waiting for the next pass of the
    // main loop.
    pollPictureSave();
}

void pollPictureSave()
{
    if (!pictureSaveRunning()) return;
    if (running.finishing != nullptr) {
        if (running.finishing->done.load(std::memory_order_acquire)) endFinishing();
        return;
    }
    const FractalState& s = *running.state;
    const int32_t rows = publishedRows(s);
    if (rows >= s.height) return startFinishing();
    // Multiplied before dividing: 599 of 2400 rows give 59900 / 2400 = 24. As rows is below the
    // height here, this ends at 99; startFinishing shows the 100.
    showProgress(static_cast<int32_t>(int64_t{rows} * 100 / s.height));
}
