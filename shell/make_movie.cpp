#include "shell/make_movie.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/movie.h"
#include "app/params_file.h"
#include "app/startup.h"
#include "render/state.h"
#include "shell/commands.h"
#include "shell/menu_marks.h"
#include "shell/platform.h"
#include "shell/save_picture.h"
#include "shell/shell_state.h"

const char* const makeMovieTitle = "Film erstellen";

namespace {

// The video's frame size, or the window's when width is 0.
struct MovieChoice {
    const char* name;
    int32_t width;
    int32_t height;
};

constexpr MovieChoice allChoices[] = {
    {"MP4-Film, 1280 × 720 (*.mp4)", 1280, 720},
    {"MP4-Film, 1920 × 1080 (*.mp4)", 1920, 1080},
    {"MP4-Film, Fenstergröße (*.mp4)", 0, 0},
};
constexpr int32_t choiceCount = static_cast<int32_t>(std::size(allChoices));

// What the thread shares with the main loop; the thread holds it too, so
// that one left running at the end still has it.
struct MovieRun {
    MoviePlan plan;
    std::string path;
    std::string keyframeDir;
    MovieProgress progress;
    std::atomic<bool> done{false};
    // Set before done.
    MovieOutcome outcome = MovieOutcome::Failed;
    std::string message;
};

struct Creation {
    std::shared_ptr<MovieRun> run;
    std::thread thread;
    // The title this shows, empty while another one has the window.
    std::string titleShown;
};

Creation creation;

// The keyframes beside the video, where zeltrix-movie puts them too
// ("film.mp4.keyframes"), so that "zeltrix-movie assemble" finds those a
// viewer without ffmpeg left.
std::string keyframeFolderOf(const std::string& videoPath)
{
    return videoPath + ".keyframes";
}

std::filesystem::path pathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void makeInBackground(const std::shared_ptr<MovieRun>& run)
{
    try {
        run->outcome = makeMovie(run->plan, run->keyframeDir, run->path, "", run->progress, run->message);
    } catch (const std::bad_alloc&) {
        run->outcome = MovieOutcome::Failed;
        run->message = "Nicht genug Speicher.";
    } catch (const std::exception& e) {
        run->outcome = MovieOutcome::Failed;
        run->message = e.what();
    }
    // The keyframes stay only where the box says so: without a video they
    // are what is left of the movie.
    if (run->outcome == MovieOutcome::Stopped || run->outcome == MovieOutcome::Failed) {
        std::error_code ignored;
        std::filesystem::remove_all(pathOf(run->keyframeDir), ignored);
    }
    run->done.store(true, std::memory_order_release);
}

// The title the window shows when no movie's progress has it.
void restoreTitle()
{
    if (!pictureSaveRunning()) platform.setWindowTitle(shell.titleShowsPick ? seedPickTitle : mainTitle);
}

void endCreation()
{
    const std::shared_ptr<MovieRun> run = std::move(creation.run);
    if (creation.thread.joinable()) creation.thread.join();
    const bool titled = !creation.titleShown.empty();
    creation = Creation{};
    if (titled) restoreTitle();
    switch (run->outcome) {
    case MovieOutcome::Written:
    case MovieOutcome::Stopped: return;
    case MovieOutcome::KeyframesOnly:
        platform.warningBox(mainTitle,
                            "Der Film konnte nicht erstellt werden: ffmpeg wurde nicht gefunden.\n"
                            "Die Schlüsselbilder liegen in " +
                                run->keyframeDir +
                                ". Wo ffmpeg installiert ist, macht „zeltrix-movie assemble“ daraus den Film.");
        return;
    case MovieOutcome::Failed:
        platform.warningBox(mainTitle, "Der Film konnte nicht erstellt werden.\n" + run->path + "\n" + run->message);
        return;
    }
}

}  // namespace

void movieFrameSize(int32_t filterIndex, int32_t shownWidth, int32_t shownHeight, int32_t& width, int32_t& height)
{
    const MovieChoice& choice = allChoices[filterIndex >= 0 && filterIndex < choiceCount ? filterIndex : 0];
    width = choice.width > 0 ? choice.width : shownWidth;
    height = choice.height > 0 ? choice.height : shownHeight;
    width = std::max(width & ~1, 2);
    height = std::max(height & ~1, 2);
}

std::vector<std::string> movieFilterNames()
{
    std::vector<std::string> names;
    for (const MovieChoice& c : allChoices) names.emplace_back(c.name);
    return names;
}

bool movieCreationRunning()
{
    return creation.run != nullptr;
}

void createMovie()
{
    if (movieCreationRunning()) {
        platform.warningBox(mainTitle,
                            "Es wird schon ein Film erstellt. Ein weiterer Film kann erst "
                            "erstellt werden, wenn er fertig ist.");
        return;
    }
    const FractalState& shown = *fractalState;
    // Without a marked preset the colours are those of preset 0.
    const int32_t preset = markedPreset() >= 0 ? markedPreset() : 0;
    const ParamsRecord end = paramsOfState(shown, preset, shell.installedFormula);
    // The movie zooms in from the kind's initial view (a deep view's radius
    // may be 0 as a double, which is smaller still).
    if (!(end.radius < defaultMovieStart(end).radius)) {
        platform.warningBox(mainTitle,
                            "Ein Film zoomt von der Anfangsansicht bis zur gezeigten Ansicht hinein. Die gezeigte "
                            "Ansicht muss dafür kleiner sein als die Anfangsansicht.");
        return;
    }
    int32_t chosen = 0;
    const std::string path = askSaveFile(makeMovieTitle, "fraktal.mp4", FileKind::Movie, chosen);
    if (path.empty()) return;
    MovieOptions options;
    movieFrameSize(chosen, shown.width, shown.height, options.width, options.height);
    options.fps = 30;
    options.doublingSeconds = 1.0;
    auto run = std::make_shared<MovieRun>();
    run->path = path;
    run->keyframeDir = keyframeFolderOf(path);
    std::string error;
    if (!planMovie(end, nullptr, options, run->plan, error)) {
        platform.warningBox(mainTitle, "Der Film konnte nicht erstellt werden.\n" + path + "\n" + error);
        return;
    }
    try {
        creation.thread = std::thread(makeInBackground, run);
    } catch (const std::system_error& e) {
        platform.warningBox(mainTitle, "Der Film konnte nicht erstellt werden.\n" + path + "\n" + e.what());
        return;
    }
    creation.run = run;
    pollMovieCreation();
}

void pollMovieCreation()
{
    if (!movieCreationRunning()) return;
    if (creation.run->done.load(std::memory_order_acquire)) return endCreation();
    // A picture being saved and a seed pick's request keep the window's title.
    if (pictureSaveRunning() || shell.titleShowsPick) {
        creation.titleShown.clear();
        return;
    }
    const int64_t total = creation.run->progress.total.load();
    const int64_t done = creation.run->progress.done.load();
    const int64_t percent = total > 0 ? std::clamp<int64_t>(done * 100 / total, 0, 100) : 0;
    const std::string title = std::string(mainTitle) + " – Film wird erstellt: " + std::to_string(percent) + " %";
    if (title == creation.titleShown) return;
    creation.titleShown = title;
    platform.setWindowTitle(title);
}

void cancelMovieCreation()
{
    if (!movieCreationRunning()) return;
    creation.run->progress.stop.store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(movieStopMilliseconds);
    while (!creation.run->done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (creation.run->done.load(std::memory_order_acquire))
        creation.thread.join();
    else
        creation.thread.detach();  // it holds its run and ends on its own
    creation = Creation{};
}
