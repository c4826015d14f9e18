// zeltrix-movie: a zoom from a wide view down to a parameter file's, as an
// H.264 video through ffmpeg, on this machine or as keyframes for a cluster.

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/movie.h"
#include "app/movie_system.h"
#include "app/output_file.h"
#include "app/params_file.h"
#include "base/clock.h"
#include "base/threads.h"
#include "render/workers.h"

namespace {

// The usage text promises these numbers to scripts, so the two have to change together.
constexpr int exitBadInput = 2;
constexpr int exitFailed = 1;
constexpr int exitNoFfmpeg = 3;

// The defaults in brackets are plain text: a change to those in MovieOptions does not reach them.
const char* const usage =
    "usage: zeltrix-movie END -o zoom.mp4 [options]\n"
    "       zeltrix-movie plan END DIR [options]\n"
    "       zeltrix-movie assemble DIR -o zoom.mp4 [--exp-map FILE.png]\n"
    "\n"
    "Makes a zoom movie with the Zeltrix engine: from a wide view down to END,\n"
    "a parameter file or a PNG with its parameters, centred on END's centre,\n"
    "the radius halving every --doubling-seconds of video; the last frame is\n"
    "END's view. Every frame has END's kind, limits and colours.\n"
    "\n"
    "  -o FILE        the video: H.264 in MP4 (yuv420p) made by ffmpeg, END's\n"
    "                 parameter text in its comment\n"
    "  -w N, -h N     the frame's size, even numbers (1280 x 720)\n"
    "  --fps N        frames a second (30)\n"
    "  --doubling-seconds S  seconds of video per halving of the radius (1)\n"
    "  --from START   the view to start from, a parameter file or PNG: its\n"
    "                 radius is the first frame's (the kind's initial view)\n"
    "  -n N           workers (0: one per hardware thread)\n"
    "  --exp-map FILE.png  the whole zoom as an exponential map instead of the\n"
    "                 video: as wide as the frame, the angle 0 to 2 pi from left\n"
    "                 to right (counterclockwise from the positive real axis),\n"
    "                 the radius falling downwards by one halving every\n"
    "                 round(width ln 2 / 2 pi) rows (square pixels), from the\n"
    "                 widest keyframe's radius at the top to half END's at the\n"
    "                 bottom; END's parameter text in its chunk\n"
    "  --keyframes DIR  where the keyframes go (FILE.keyframes beside the output)\n"
    "  --keep-keyframes  keep them after the video is made\n"
    "  --help         this text\n"
    "\n"
    "The zoom is drawn as keyframes, stills of twice the frame's size each way,\n"
    "the last one END's view and each one before it twice as wide; the frames\n"
    "between them are scaled from them in linear light. A keyframe is known by\n"
    "the hash of its parameters and size: a run that was interrupted takes the\n"
    "whole keyframes already in the folder and renders the rest. Files are\n"
    "written beside their names and renamed into place, so an interruption\n"
    "never leaves a damaged one.\n"
    "\n"
    "plan writes DIR/keyframes/NNNNN.zeltrix (one parameter file a keyframe),\n"
    "DIR/render.sbatch (a Slurm job array: each task runs zeltrix-render into\n"
    "DIR/keyframes/NNNNN.png) and DIR/movie.txt; assemble checks that every\n"
    "keyframe is there and whole, names each missing or damaged one, and\n"
    "makes the same video as the one-machine command.\n"
    "\n"
    "Exit codes: 0 written; 1 failed while running; 2 bad input or missing\n"
    "keyframes (nothing written); 3 no ffmpeg on PATH (the keyframes stay,\n"
    "and the message says how to assemble them later).\n";

// Prints one prefixed line and returns exitBadInput, so that a check can report and leave in one
// statement. Callers that need another exit code, or that only print a note, drop the result.
int fail(const std::string& message)
{
    std::fprintf(stderr, "zeltrix-movie: %s\n", message.c_str());
    return exitBadInput;
}

// What the command line said, before any file is opened. An empty string means that the option was
// not given, which is why takeArguments refuses an empty file name.
struct Arguments {
    std::vector<std::string> words;  // END, DIR and the like, in order
    std::string output, expMap, from, keyframes;
    MovieOptions options;
    bool help = false;
};

// Accepts a decimal number only if it uses up the whole text and lies within low to high, both
// included. Value is untouched on failure. The bounds themselves have to fit int32_t, since the
// cast relies on them.
bool readWhole(const std::string& text, int64_t low, int64_t high, int32_t& value)
{
    // strtoll would read an empty text as 0 with nothing left over, and 0 is a valid value for -n.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches numbers too large for long long, and *end catches leftovers: "30x" stops at
    // the x and is refused.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Sorts the command line into words and options without regard to their order, so "-w 640 plan END
// DIR" and "plan END DIR -w 640" come out the same. A repeated option keeps its last value. On
// false, error holds the message and a may be partly filled.
bool takeArguments(int argc, char** argv, Arguments& a, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help") {
            a.help = true;
            continue;
        }
        if (word == "--keep-keyframes") {
            a.options.keepKeyframes = true;
            continue;
        }
        // A lone "-" and an empty argument count as words, not as options.
        if (word.size() < 2 || word[0] != '-') {
            a.words.push_back(word);
            continue;
        }
        if (i + 1 >= argc) {
            error = word + " needs a value (see --help)";
            return false;
        }
        // The next argument is the value even if it starts with a dash. So "-n -1" is answered
        // with the permitted range, and not with a complaint about an unknown option -1.
        const std::string value = argv[++i];
        const auto number = [&](int64_t low, int64_t high, int32_t& target) {
            if (readWhole(value, low, high, target)) return true;
            error = word + " needs a whole number " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                    value + "\"";
            return false;
        };
        const auto name = [&](std::string& target) {
            if (value.empty()) {
                error = word + " needs a file name";
                return false;
            }
            target = value;
            return true;
        };
        bool ok = true;
        if (word == "-o")
            ok = name(a.output);
        else if (word == "--exp-map")
            ok = name(a.expMap);
        else if (word == "--from")
            ok = name(a.from);
        else if (word == "--keyframes")
            ok = name(a.keyframes);
        else if (word == "-w")
            ok = number(2, movieMaxSide, a.options.width);
        else if (word == "-h")
            ok = number(2, movieMaxSide, a.options.height);
        else if (word == "--fps")
            ok = number(1, movieMaxFps, a.options.fps);
        else if (word == "-n")
            ok = number(0, maxWorkerCount, a.options.workers);
        else if (word == "--doubling-seconds") {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // The comparison is written as !(v > 0.0) because NaN fails every comparison and is
            // refused this way too. isfinite turns away "inf" and numbers such as 1e999 that
            // overflow to infinity.
            if (value.empty() || *end != '\0' || !(v > 0.0) || !std::isfinite(v)) {
                error = "--doubling-seconds needs a number above 0, not \"" + value + "\"";
                return false;
            }
            a.options.doublingSeconds = v;
        } else {
            error = "unknown option " + word + " (see --help)";
            return false;
        }
        if (!ok) return false;
    }
    return true;
}

// Opens the file and lets readParamsFrom pull the bytes through a callback, so the parser never
// sees the FILE. True means that record was read; otherwise error names the path and the reason.
bool readParamsAt(const std::string& path, ParamsRecord& record, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The read error is kept here because fclose below may change errno before the message is
    // built.
    int reason = 0;
    const ReadBytes read = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, size, file);
        // A short count alone is just the end of the file, which the callback reports as fewer
        // bytes and finally 0. Only ferror makes it a failure, and EIO stands in if the library
        // left errno at 0.
        if (got < size && std::ferror(file) != 0) {
            reason = errno != 0 ? errno : EIO;
            return -1;
        }
        return static_cast<std::ptrdiff_t>(got);
    };
    ParamsProblem problem;
    const ParamsRead outcome = readParamsFrom(read, record, problem);
    std::fclose(file);
    if (outcome == ParamsRead::ReadFailed) error = "cannot read " + path + ": " + std::strerror(reason);
    if (outcome == ParamsRead::Refused) error = path + ": " + problem.english;
    return outcome == ParamsRead::Read;
}

// Rounds to the nearest second before splitting, so that 59.6 becomes 1:00 and not 0:60. Hours
// appear only when needed: 3725 gives 1:02:05. The argument must not be negative.
std::string timeText(double seconds)
{
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// The run on a thread of its own, so that this one draws the bar.
struct Run {
    // Borrowed from the command function, whose plan outlives the thread because runWithProgress
    // joins before it returns.
    const MoviePlan* plan = nullptr;
    std::string dir, video, expMap;
    bool assemble = false;
    // The one member besides finished that the drawing thread reads while the work is going on.
    MovieProgress progress;
    MovieOutcome outcome = MovieOutcome::Failed;
    std::string message;
    // Set last by the worker. Once it is seen as true, outcome and message are complete and may be
    // read.
    std::atomic<bool> finished{false};
};

// Calls the assembling or the making function and leaves the result in the Run. The catch is
// needed here because the one in main covers only main's own thread.
void runInBackground(void* raw)
{
    Run& run = *static_cast<Run*>(raw);
    try {
        run.outcome = run.assemble ? assembleMovie(*run.plan, run.dir, run.video, run.expMap, run.progress, run.message)
                                   : makeMovie(*run.plan, run.dir, run.video, run.expMap, run.progress, run.message);
    } catch (const std::bad_alloc&) {
        run.outcome = MovieOutcome::Failed;
        run.message = "not enough memory";
    }
    // Release pairs with the acquire loads in runWithProgress, so the writes to outcome and
    // message are visible to whoever sees true.
    run.finished.store(true, std::memory_order_release);
}

// Starts the work, redraws the bar until finished is set, joins, and only then turns the outcome
// into messages and an exit code. The Run has to stay alive until the join, which is why nothing
// returns earlier.
int runWithProgress(Run& run)
{
    // Without a terminal on stderr no bar is drawn, so a log file gets the messages without
    // carriage returns.
    const bool terminal = isatty(fileno(stderr)) != 0;
    WorkerThread thread;
    {
        // The workers start with the termination signals held, so that
        // only this thread runs their handlers.
        const SignalsHeld held;
        thread = startWorkerThread(runInBackground, &run, 1 << 20);
    }
    const uint32_t started = tickCount();
    // Lies far enough back for the first pass to draw at once instead of after 200 ms. The
    // unsigned subtraction stays right even when the tick counter wraps.
    uint32_t shown = started - 1000u;
    bool drawn = false;
    while (!run.finished.load(std::memory_order_acquire)) {
        if (terminal && tickCount() - shown >= 200u) {
            // Total is 0 until the worker has set it, hence the tests before each division below.
            // With 3 of 8 done, the bar has 3 * 40 / 8 = 15 marks and shows 37%.
            const int64_t done = run.progress.done.load(), total = run.progress.total.load();
            constexpr int barWidth = 40;
            const int filled = total > 0 ? static_cast<int>(done * barWidth / total) : 0;
            std::string bar(static_cast<std::size_t>(filled), '#');
            bar.resize(barWidth, '.');
            const double elapsed = static_cast<double>(tickCount() - started) / 1000.0;
            // Assumes that the remaining steps take as long as those done: 3 of 8 after 30 s gives
            // 30 * 5 / 3, shown as "0:50 left". Before the first step there is no rate, so blanks
            // are shown.
            const std::string left =
                done > 0 && total > done
                    ? timeText(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) + " left"
                    : std::string("          ");
            std::fprintf(stderr, "\r[%s] %3d%% %-16s", bar.c_str(),
                         total > 0 ? static_cast<int>(done * 100 / total) : 0, left.c_str());
            std::fflush(stderr);
            shown = tickCount();
            drawn = true;
        }
        // Waits about 20 ms in single steps and looks at the flag between them, so that the end of
        // the run is noticed quickly.
        for (int i = 0; i < 20 && !run.finished.load(std::memory_order_acquire); ++i) sleepOneMillisecond();
    }
    joinWorkerThread(thread);
    // The bar line is 64 columns wide: 43 up to the space after the bracket, 5 for the percentage
    // and its space, 16 for the time. Blanking them keeps remains of the bar out of the messages.
    if (drawn) std::fprintf(stderr, "\r%*s\r", 64, "");
    switch (run.outcome) {
    case MovieOutcome::Written: return 0;
    case MovieOutcome::KeyframesOnly: fail(run.message); return exitNoFfmpeg;
    case MovieOutcome::Stopped: fail(run.message); return exitFailed;
    case MovieOutcome::Failed: break;
    }
    // Missing keyframes are bad input: nothing was written.
    std::size_t from = 0;
    // Gives each line of the message its own prefix. The test is <= so that an empty message still
    // prints one line.
    while (from <= run.message.size()) {
        const std::size_t end = run.message.find('\n', from);
        fail(run.message.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    // The start of the message decides: rfind from position 0 matches only there. A failed
    // assembly whose text begins with "keyframes/" is bad input; any other failure happened while
    // running.
    return run.assemble && run.message.rfind("keyframes/", 0) == 0 ? exitBadInput : exitFailed;
}

bool planOf(const Arguments& a, const std::string& endPath, MoviePlan& plan, std::string& error)
{
    ParamsRecord end, start;
    if (!readParamsAt(endPath, end, error)) return false;
    if (!a.from.empty() && !readParamsAt(a.from, start, error)) return false;
    // A null start tells planMovie that no --from was given, so the empty record is never taken
    // for a view.
    return planMovie(end, a.from.empty() ? nullptr : &start, a.options, plan, error);
}

// The folder as an absolute path, for the job script.
std::string absolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath resolves only what exists, so planCommand calls this after writeMovieFolder. If it
    // fails, the path is used as it was given.
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

// Plans, writes the folder, then adds the job script, and stops at the first step that fails.
// Arguments and END are checked first, so a mistake there leaves no folder behind.
int planCommand(const Arguments& a)
{
    if (a.words.size() != 3) return fail("plan needs END and DIR (see --help)");
    if (!a.output.empty() || !a.expMap.empty()) return fail("plan writes no video; give -o to assemble");
    MoviePlan plan;
    std::string error;
    if (!planOf(a, a.words[1], plan, error)) return fail(error);
    const std::string& dir = a.words[2];
    if (!writeMovieFolder(plan, dir, error)) return fail(error);
    const std::string folder = programFolder();
    const std::string renderer = (folder.empty() ? std::string(".") : folder) + "/zeltrix-render";
    const std::string script = (dir.back() == '/' ? dir : dir + "/") + "render.sbatch";
    if (!writeWholeFile(script, slurmScript(plan, absolutePath(dir), renderer), error))
        return fail("cannot write " + script + ": " + error);
    // Only a note: the result of fail is dropped and the command still ends with 0.
    if (!fileExists(renderer)) fail("note: " + renderer + " is not there; the job script names it all the same");
    std::printf(
        "%zu keyframes of %d x %d, %lld frames; render them with: sbatch %s\n"
        "then make the video with: zeltrix-movie assemble %s -o zoom.mp4\n",
        plan.keyframes.size(), static_cast<int>(plan.keyWidth), static_cast<int>(plan.keyHeight),
        static_cast<long long>(plan.frames), script.c_str(), dir.c_str());
    return 0;
}

// The output asked for: -o or --exp-map, exactly one.
bool outputOf(const Arguments& a, std::string& error)
{
    if (a.output.empty() && a.expMap.empty()) {
        error = "nothing to write: give -o FILE.mp4 or --exp-map FILE.png (see --help)";
        return false;
    }
    if (!a.output.empty() && !a.expMap.empty()) {
        error = "--exp-map writes the map instead of the video: give -o or --exp-map, not both";
        return false;
    }
    return true;
}

int assembleCommand(const Arguments& a)
{
    if (a.words.size() != 2) return fail("assemble needs DIR (see --help)");
    std::string error;
    if (!outputOf(a, error)) return fail(error);
    if (!a.from.empty() || !a.keyframes.empty() || a.options.keepKeyframes)
        return fail("assemble takes its options from DIR/movie.txt; give only -o or --exp-map");
    MoviePlan plan;
    if (!readMoviePlan(a.words[1], plan, error)) return fail(error);
    Run run;
    run.plan = &plan;
    run.dir = a.words[1];
    run.video = a.output;
    run.expMap = a.expMap;
    run.assemble = true;
    return runWithProgress(run);
}

// Makes the whole movie on this machine. Arguments, END and the output path are all checked before
// the thread starts, so that a mistake shows at once and not after the rendering.
int movieCommand(const Arguments& a)
{
    if (a.words.size() != 1) return fail("give one END, a parameter file or PNG (see --help)");
    std::string error;
    if (!outputOf(a, error)) return fail(error);
    MoviePlan plan;
    if (!planOf(a, a.words[0], plan, error)) return fail(error);
    // outputOf has made sure that exactly one of the two is set.
    const std::string& output = a.output.empty() ? a.expMap : a.output;
    OutputFile check;
    if (!check.inspect(output, error)) return fail(error);
    Run run;
    run.plan = &plan;
    // For zoom.mp4 the default is zoom.mp4.keyframes. The name depends only on the output, so
    // repeating the command finds the keyframes of an interrupted run.
    run.dir = a.keyframes.empty() ? output + ".keyframes" : a.keyframes;
    run.video = a.output;
    run.expMap = a.expMap;
    return runWithProgress(run);
}

}  // namespace

int main(int argc, char** argv)
{
    prepareOutputFiles();
    Arguments a;
    std::string error;
    // Help is looked at only after the whole line has been parsed, so a wrong option beside --help
    // is still reported.
    if (!takeArguments(argc, argv, a, error)) return fail(error);
    if (a.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        // The first word picks the command, wherever the options stand. A parameter file that is
        // itself called plan can be given as ./plan.
        if (!a.words.empty() && a.words[0] == "plan") return planCommand(a);
        if (!a.words.empty() && a.words[0] == "assemble") return assembleCommand(a);
        return movieCommand(a);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    }
}
