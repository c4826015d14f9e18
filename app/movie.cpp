/*
 * Plans a zoom movie, renders one keyframe per doubling of the radius and interpolates the frames
 * between them. planMovie checks the options and lists the keyframes, widest first and END last;
 * writeMovieFolder and readMoviePlan save and reload that plan, with hashes tying movie.txt to the
 * parameter files. makeMovie renders the keyframes that are not whole, while a second thread
 * encodes and writes the previous one, then produces a video through ffmpeg or an exponential map.
 * assembleMovie does the last step alone from finished keyframes. MovieProgress carries the stop
 * flag and counters across threads.
 */
#include "app/movie.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "app/command_line.h"
#include "app/movie_frames.h"
#include "app/movie_system.h"
#include "app/output_file.h"
#include "app/png_decode.h"
#include "app/png_encode.h"
#include "app/startup.h"
#include "base/big_real.h"
#include "base/clock.h"
#include "base/threads.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/kinds.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

constexpr const char* movieFirstLine = "Zeltrix movie 1";
// The exponential map's height: libpng's default limit of a side, which
// readers keep as well.
constexpr int64_t expMapMaxRows = 1000000;
// 64 MiB, the most readMoviePlan loads for movie.txt.
constexpr std::size_t movieTextLimit = std::size_t{64} << 20;

// Fills from the right, four bits a step, and keeps leading zeros: the text is 16 characters long,
// a length readMoviePlan checks.
std::string hexOf(uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 15];
    return text;
}

// FNV-1a over the keyframe's text and size: which keyframe a file holds.
std::string keyframeHash(const std::string& text, int32_t width, int32_t height)
{
    // The size goes into the hash because the parameter text alone would not tell two plans with
    // different keyframe sizes apart. The multiplication wraps modulo 2^64, as unsigned arithmetic
    // does.
    uint64_t h = 14695981039346656037ull;
    const std::string all = text + "\nsize " + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (const char c : all) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return hexOf(h);
}

// The radius a record draws: the deep text where there is one.
FloatExp radiusOf(const ParamsRecord& record)
{
    // Falls back to the double when there is no deep text or it does not parse.
    if (!record.deep.radius.empty())
        if (const std::optional<FloatExp> deep = parseFloatExp(record.deep.radius)) return *deep;
    return toFloatExp(record.radius);
}

// log2(a / b) of two positive radii.
double log2Ratio(const FloatExp& a, const FloatExp& b)
{
    // Subtracting the exponents apart from the mantissas keeps ratios in range that a double could
    // not hold. For 4 (0.5 with exponent 3) over 1 (0.5 with exponent 1) this is 2 + log2(1) = 2.
    return static_cast<double>(a.e - b.e) + std::log2(a.m / b.m);
}

// The shortest scientific text that reads back to radius.
std::string radiusText(const FloatExp& radius)
{
    // Adds digits until the parsed text gives back the same mantissa and exponent, so that writing
    // a radius and reading it again does not shift it.
    for (int32_t digits = 17; digits < 30; ++digits) {
        std::string text = scientificText(radius, digits);
        const std::optional<FloatExp> back = parseFloatExp(text);
        if (back && back->m == radius.m && back->e == radius.e) return text;
    }
    return scientificText(radius, 30);
}

// Leaves the formula and the preset out; widened needs the result just to ask doublesResolve.
FractalParams paramsOfRecord(const ParamsRecord& record)
{
    FractalParams params;
    params.type = static_cast<FractalType>(record.kind);
    params.exponent = record.exponent;
    params.seedX = record.seedX;
    params.seedY = record.seedY;
    params.maxIterations = record.iterations;
    params.bailout = record.bailout;
    params.periodicityCheck = record.cycleTest;
    return params;
}

// END's record with the radius doubled times over.
ParamsRecord widened(const ParamsRecord& end, int32_t times, int32_t width, int32_t height)
{
    // The last keyframe is END itself, without passing through a conversion.
    if (times == 0) return end;
    ParamsRecord record = end;
    if (end.deep.radius.empty()) {
        // ldexp changes the exponent and not the digits, so the radii of neighbouring keyframes
        // differ by exactly 2 as long as the values stay normal.
        record.radius = std::ldexp(end.radius, times);
        return record;
    }
    // Works on the deep radius, because END's double may have lost digits or become 0 at such
    // depths. The double is then read from the new text, which keeps the two in step.
    const FloatExp radius = scaled(radiusOf(end), times);
    record.deep.radius = radiusText(radius);
    scanDouble(record.deep.radius.c_str(), record.radius);
    // A keyframe doubles resolve is written as version 1, from the nearest
    // doubles of END's centre.
    if (doublesResolve(paramsOfRecord(record), record.centreX, record.centreY, record.radius, width, height))
        record.deep = {};
    return record;
}

// An empty folder means the current one, so the name stays relative.
std::string pathIn(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Keyframe 3 of folder "m" with ".png" is "m/keyframes/00003.png".
std::string keyframeFile(const std::string& dir, int32_t index, const char* ending)
{
    return pathIn(pathIn(dir, "keyframes"), keyframeName(index) + ending);
}

// Inside single quotes the shell takes everything literally except the quote itself. That one is
// written by closing the string, adding an escaped quote and opening it again: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Tries 1 to 17 significant digits and stops at the first text that reads back to the same double;
// 17 suffice for a finite one. movie.txt depends on this, since the keyframe count is recomputed
// from the doublings when it is read.
std::string numberText(double value)
{
    char buffer[64];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        double back = 0.0;
        scanDouble(buffer, back);
        if (back == value) break;
    }
    return buffer;
}

}  // namespace

ParamsRecord defaultMovieStart(const ParamsRecord& end)
{
    ParamsRecord start = end;
    const FractalKind* kind = fractalKind(end.kind);
    // A kind that is not known gets the initial view of Blank.
    const InitialView view = kind != nullptr ? kind->initialView : fractalKind(Blank)->initialView;
    start.centreX = view.centreX;
    start.centreY = view.centreY;
    start.radius = view.radius;
    // END's deep texts must go, or radiusOf would still take END's radius from them and the zoom
    // would have no length.
    start.deep = {};
    return start;
}

// Works on a local plan and moves it out at the end, so on failure the caller's plan is unchanged
// and error says why.
bool planMovie(const ParamsRecord& end, const ParamsRecord* start, const MovieOptions& options, MoviePlan& plan,
               std::string& error)
{
    const MovieOptions& o = options;
    // Even sides are needed because the yuv420p video stores colour at half the width and height.
    if (o.width < 2 || o.height < 2 || o.width > movieMaxSide || o.height > movieMaxSide || o.width % 2 != 0 ||
        o.height % 2 != 0) {
        error = "the frame must be 2 to " + std::to_string(movieMaxSide) + " pixels a side, in even numbers, not " +
                std::to_string(o.width) + " x " + std::to_string(o.height);
        return false;
    }
    if (o.fps < 1 || o.fps > movieMaxFps) {
        error = "--fps needs a number 1 to " + std::to_string(movieMaxFps);
        return false;
    }
    // Written as a negated comparison so that NaN is refused too.
    if (!(o.doublingSeconds > 0.0) || !std::isfinite(o.doublingSeconds)) {
        error = "--doubling-seconds needs a number above 0";
        return false;
    }
    if (o.oversize < 1 || o.oversize > 4) {
        error = "the keyframes' oversize must be 1 to 4";
        return false;
    }
    MoviePlan out;
    out.options = o;
    // Multiplied only after the sides and the oversize have been bounded above.
    out.keyWidth = o.width * o.oversize;
    out.keyHeight = o.height * o.oversize;
    if (const std::string problem = windowSizeProblem(out.keyWidth, out.keyHeight); !problem.empty()) {
        error = "keyframes of " + std::to_string(out.keyWidth) + " x " + std::to_string(out.keyHeight) + ": " + problem;
        return false;
    }
    const FractalKind* kind = fractalKind(end.kind);
    if (kind == nullptr || (kind->usesFormula && end.formula.empty())) {
        error = "END's kind " + std::to_string(end.kind) + " cannot be drawn";
        return false;
    }
    // Serves the view check alone; nothing is rendered with it.
    FractalState scan(out.keyWidth, out.keyHeight, 1);
    if (const ViewProblem problem = viewOfParamsProblem(end, scan); !problem.empty()) {
        error = "END: " + problem.english;
        return false;
    }
    // START contributes nothing but its radius to the plan. The keyframes are widened copies of
    // END, so the zoom runs towards END's centre from the first frame.
    const ParamsRecord from = start != nullptr ? *start : defaultMovieStart(end);
    const FloatExp endRadius = radiusOf(end), startRadius = radiusOf(from);
    if (!(endRadius.m > 0.0) || !(startRadius.m > 0.0) || !std::isfinite(startRadius.m) ||
        !std::isfinite(endRadius.m)) {
        error = "the radii of START and END must be above 0";
        return false;
    }
    out.doublings = log2Ratio(startRadius, endRadius);
    if (!(out.doublings > 0.0)) {
        error = "START (radius " + radiusText(startRadius) + ") is no wider than END (radius " + radiusText(endRadius) +
                ")";
        return false;
    }
    // The extra frame makes room for both ends: 10 doublings of 2 seconds at 30 fps are 600 steps
    // and 601 frames.
    const double frames = std::round(out.doublings * o.doublingSeconds * o.fps) + 1.0;
    // Refuses NaN and infinity along with large counts, before the cast to an integer, which would
    // be undefined for them.
    if (!(frames <= static_cast<double>(movieMaxFrames))) {
        error = "the movie would have more than " + std::to_string(movieMaxFrames) + " frames";
        return false;
    }
    // At least two frames, since frameDoublings divides by the count less one.
    out.frames = std::max<int64_t>(static_cast<int64_t>(frames), 2);
    // Rounded up so that the widest keyframe covers START: 9.3 doublings give last = 10 and 11
    // keyframes, with radii from 2^10 times END's down to END's.
    const auto last = static_cast<int32_t>(std::ceil(out.doublings));
    out.keyframes.resize(static_cast<std::size_t>(last) + 1);
    for (int32_t k = 0; k <= last; ++k) {
        MovieKeyframe& key = out.keyframes[static_cast<std::size_t>(k)];
        key.record = widened(end, last - k, out.keyWidth, out.keyHeight);
        key.text = writeParams(key.record);
        // Hashed from the exact text that writeMovieFolder stores, so the file read back gives the
        // same value.
        key.hash = keyframeHash(key.text, out.keyWidth, out.keyHeight);
    }
    plan = std::move(out);
    return true;
}

// Tells how many doublings wider than END a frame is. The first and last frames are returned
// directly, free of rounding. With 601 frames and 10 doublings, frame 300 gives 10 * 300 / 600 =
// 5.
double frameDoublings(const MoviePlan& plan, int64_t frame)
{
    if (frame >= plan.frames - 1) return 0.0;
    if (frame <= 0) return plan.doublings;
    return plan.doublings * static_cast<double>(plan.frames - 1 - frame) / static_cast<double>(plan.frames - 1);
}

// Zero padding must agree with the printf in slurmScript, which forms the same names in the shell.
std::string keyframeName(int32_t index)
{
    char name[16];
    std::snprintf(name, sizeof name, "%05d", static_cast<int>(index));
    return name;
}

// readMoviePlan expects these entries in this order and spelling, so a change here needs the same
// change there and a new first line.
std::string movieText(const MoviePlan& plan)
{
    const MovieOptions& o = plan.options;
    std::string text = std::string(movieFirstLine) + "\n";
    text += "width " + std::to_string(o.width) + "\n";
    text += "height " + std::to_string(o.height) + "\n";
    text += "fps " + std::to_string(o.fps) + "\n";
    text += "doubling-seconds " + numberText(o.doublingSeconds) + "\n";
    text += "oversize " + std::to_string(o.oversize) + "\n";
    text += "keyframe-size " + std::to_string(plan.keyWidth) + " " + std::to_string(plan.keyHeight) + "\n";
    text += "doublings " + numberText(plan.doublings) + "\n";
    text += "frames " + std::to_string(plan.frames) + "\n";
    text += "keyframes " + std::to_string(plan.keyframes.size()) + "\n";
    for (std::size_t k = 0; k < plan.keyframes.size(); ++k)
        text += "keyframe " + keyframeName(static_cast<int32_t>(k)) + " " + plan.keyframes[k].hash + "\n";
    return text;
}

namespace {

// The lines of movie.txt, read strictly in order.
class MovieLines {
public:
    // Keeps a view and no copy; the text must outlive the reader.
    explicit MovieLines(std::string_view text) : text_(text) {}
    bool next(std::string& line)
    {
        if (at_ >= text_.size()) return false;
        const std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) return false;  // every line ends with LF
        line = std::string(text_.substr(at_, end - at_));
        at_ = end + 1;
        // Counts complete lines, so after a successful call it is the number of the line just
        // returned, as error messages quote it.
        ++number_;
        return true;
    }
    bool atEnd() const { return at_ == text_.size(); }
    int number() const { return number_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    int number_ = 0;
};

// "WORD VALUE" with VALUE a whole number in range, nothing more.
bool wholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    // 18 digits fit in 64 bits, which makes an overflow test in the loop unnecessary.
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // With leading zeros and signs refused, a number has one accepted spelling.
    if (text.size() > 1 && text[0] == '0') return false;
    if (v < low || v > high) return false;
    value = v;
    return true;
}

bool decimalNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    double v = 0.0;
    // The scan has to use up the whole text, which refuses trailing characters. Digits that
    // overflow, such as "1e999", scan as infinity and are turned away as well.
    if (scanDouble(text.c_str(), v) != text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace

// Reads in three steps: the lines of movie.txt, the agreement of its sizes and counts, then each
// keyframe's parameter file against its hash. The caller's plan is replaced only when all of them
// succeed.
bool readMoviePlan(const std::string& dir, MoviePlan& plan, std::string& error)
{
    const std::string path = pathIn(dir, "movie.txt");
    std::string text, reason;
    if (!readWholeFile(path, text, reason, movieTextLimit)) {
        error = path + ": " + reason;
        return false;
    }
    MovieLines lines(text);
    std::string line;
    // Returns false so that a check can report and leave in one statement.
    const auto bad = [&](const std::string& why) {
        error = path + ": line " + std::to_string(lines.number()) + ": " + why;
        return false;
    };
    if (!lines.next(line) || line != movieFirstLine) return bad("not a movie of this version");
    // Each entry in its place: the word, one blank, the value.
    const auto entry = [&](const char* word, std::string& value) {
        if (!lines.next(line)) return false;
        const std::string prefix = std::string(word) + " ";
        // rfind with position 0 looks at the start of the line alone, so this asks whether the
        // line begins with the prefix.
        if (line.rfind(prefix, 0) != 0) return false;
        value = line.substr(prefix.size());
        return true;
    };
    MoviePlan out;
    MovieOptions& o = out.options;
    std::string value;
    int64_t n = 0;
    if (!entry("width", value) || !wholeNumber(value, 2, movieMaxSide, n)) return bad("expected width");
    o.width = static_cast<int32_t>(n);
    if (!entry("height", value) || !wholeNumber(value, 2, movieMaxSide, n)) return bad("expected height");
    o.height = static_cast<int32_t>(n);
    if (!entry("fps", value) || !wholeNumber(value, 1, movieMaxFps, n)) return bad("expected fps");
    o.fps = static_cast<int32_t>(n);
    if (!entry("doubling-seconds", value) || !decimalNumber(value, o.doublingSeconds))
        return bad("expected doubling-seconds");
    if (!entry("oversize", value) || !wholeNumber(value, 1, 4, n)) return bad("expected oversize");
    o.oversize = static_cast<int32_t>(n);
    if (!entry("keyframe-size", value)) return bad("expected keyframe-size");
    // Splits at the first blank. A second one would land in the height, where wholeNumber refuses
    // it.
    const std::size_t blank = value.find(' ');
    int64_t kw = 0, kh = 0;
    if (blank == std::string::npos || !wholeNumber(value.substr(0, blank), 1, maxWindowSide, kw) ||
        !wholeNumber(value.substr(blank + 1), 1, maxWindowSide, kh))
        return bad("expected keyframe-size");
    out.keyWidth = static_cast<int32_t>(kw);
    out.keyHeight = static_cast<int32_t>(kh);
    if (!entry("doublings", value) || !decimalNumber(value, out.doublings) || !(out.doublings > 0.0))
        return bad("expected doublings");
    if (!entry("frames", value) || !wholeNumber(value, 2, movieMaxFrames, out.frames)) return bad("expected frames");
    int64_t count = 0;
    // The upper bound also limits how much memory the resize below can ask for.
    if (!entry("keyframes", value) || !wholeNumber(value, 1, 1 << 20, count)) return bad("expected keyframes");
    out.keyframes.resize(static_cast<std::size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        const std::string name = keyframeName(static_cast<int32_t>(k));
        // 17 is the blank plus the 16 hash digits. The name must be the expected one, so the
        // entries cannot skip, repeat or change order.
        if (!entry("keyframe", value) || value.size() != name.size() + 17 || value.rfind(name + " ", 0) != 0)
            return bad("expected keyframe " + name);
        out.keyframes[static_cast<std::size_t>(k)].hash = value.substr(name.size() + 1);
    }
    if (!lines.atEnd()) {
        // Moves on to the surplus line so that the message quotes its number, not that of the last
        // good one.
        lines.next(line);
        return bad("more than the movie");
    }
    // The sizes must be those the options make.
    if (out.keyWidth != o.width * o.oversize || out.keyHeight != o.height * o.oversize || o.width % 2 != 0 ||
        o.height % 2 != 0 || count != static_cast<int64_t>(std::ceil(out.doublings)) + 1) {
        error = path + ": the sizes and counts do not fit together";
        return false;
    }
    for (int64_t k = 0; k < count; ++k) {
        MovieKeyframe& key = out.keyframes[static_cast<std::size_t>(k)];
        const std::string file = keyframeFile(dir, static_cast<int32_t>(k), ".zeltrix");
        if (!readWholeFile(file, key.text, reason, paramsMaxFileBytes + 1)) {
            error = file + ": " + reason;
            return false;
        }
        ParamsProblem problem;
        if (!readParams(key.text, key.record, problem)) {
            error = file + ": " + problem.english;
            return false;
        }
        // Hashes the file's text as read, before trusting it to match: an edited parameter file,
        // or one from a plan with another keyframe size, is refused even though it parses.
        if (keyframeHash(key.text, out.keyWidth, out.keyHeight) != key.hash) {
            error = file + ": not the keyframe movie.txt names (its hash differs)";
            return false;
        }
    }
    plan = std::move(out);
    return true;
}

// Creates the folder before its keyframes subfolder, then writes one parameter file per keyframe.
bool writeMovieFolder(const MoviePlan& plan, const std::string& dir, std::string& error)
{
    std::string reason;
    const std::string keyframes = pathIn(dir, "keyframes");
    if (!makeFolder(dir, reason)) {
        error = "cannot make " + dir + ": " + reason;
        return false;
    }
    if (!makeFolder(keyframes, reason)) {
        error = "cannot make " + keyframes + ": " + reason;
        return false;
    }
    for (std::size_t k = 0; k < plan.keyframes.size(); ++k) {
        const std::string file = keyframeFile(dir, static_cast<int32_t>(k), ".zeltrix");
        std::string existing, ignored;
        // A file that already holds this text is left alone, so repeating a run rewrites just what
        // differs. One that cannot be read is written anew.
        if (readWholeFile(file, existing, ignored, paramsMaxFileBytes + 1) && existing == plan.keyframes[k].text)
            continue;
        if (!writeWholeFile(file, plan.keyframes[k].text, reason)) {
            error = "cannot write " + file + ": " + reason;
            return false;
        }
    }
    // movie.txt last: a folder with it is a whole plan.
    const std::string movie = pathIn(dir, "movie.txt");
    if (!writeWholeFile(movie, movieText(plan), reason)) {
        error = "cannot write " + movie + ": " + reason;
        return false;
    }
    return true;
}

// Builds a job script in which each array task renders one keyframe, numbered from 0 as in the
// plan.
std::string slurmScript(const MoviePlan& plan, const std::string& dir, const std::string& renderer)
{
    const std::string size = "-w " + std::to_string(plan.keyWidth) + " -h " + std::to_string(plan.keyHeight);
    std::string s = "#!/bin/sh\n";
    s += "#SBATCH --job-name=zeltrix-movie\n";
    s += "#SBATCH --array=0-" + std::to_string(plan.keyframes.size() - 1) + "\n";
    // sbatch reads its directives without a shell: a folder it could
    // misread is left to the cd below.
    const bool plain = std::all_of(dir.begin(), dir.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@").find(c) != std::string_view::npos;
    });
    // Left out for a path with blanks or other unusual characters; the quoted cd that follows
    // reaches the folder either way.
    if (plain) s += "#SBATCH --chdir=" + dir + "\n";
    s += "# One keyframe a task, drawn by as many workers as the task has CPUs\n";
    s += "# (sbatch --cpus-per-task); the task exits with the renderer's code.\n";
    s += "cd " + shellQuoted(dir) + " || exit 1\n";
    s += "name=$(printf %05d \"$SLURM_ARRAY_TASK_ID\") || exit 1\n";
    // exec replaces the shell with the renderer, which is how the task ends with the renderer's
    // exit code. Without a CPU count from the scheduler it uses one worker.
    s += "exec " + shellQuoted(renderer) + " -n \"${SLURM_CPUS_PER_TASK:-1}\" --params \"keyframes/$name.zeltrix\" " +
         size + " --png \"keyframes/$name.png\"\n";
    return s;
}

namespace {

// The parameter text zeltrix-render writes into the PNG of a keyframe:
// that of its state once the keyframe's file is applied.
std::string chunkOfKeyframe(const MoviePlan& plan, const MovieKeyframe& key)
{
    // The state only shapes the text and is not rendered. renderKeyframe likewise goes through
    // applyParams and writeParams, and keyframeProblem compares the results character by
    // character, so the two must stay alike.
    FractalState state(plan.keyWidth, plan.keyHeight, 1);
    applyParams(key.record, state);
    return writeParams(state, key.record.preset, key.record.formula);
}

// Why the keyframe's PNG in dir is not whole, empty when it is; the
// picture in pixels when wanted.
std::string keyframeProblem(const MoviePlan& plan, const std::string& dir, int32_t index, const std::string& chunk,
                            DecodedPng* picture)
{
    const std::string path = keyframeFile(dir, index, ".png");
    std::string bytes, reason;
    // Room for 4 bytes a pixel plus 4 MiB: 1920 x 1080 allows 8294400 + 4194304 = 12488704 bytes.
    // A larger file is reported without being decoded.
    const std::size_t limit =
        static_cast<std::size_t>(plan.keyWidth) * static_cast<std::size_t>(plan.keyHeight) * 4 + (std::size_t{4} << 20);
    if (!readWholeFile(path, bytes, reason, limit)) return reason == "missing" ? "missing" : "damaged: " + reason;
    DecodedPng png;
    if (!decodePng(bytes, png, reason, int64_t{plan.keyWidth} * plan.keyHeight)) return "damaged: " + reason;
    if (png.width != plan.keyWidth || png.height != plan.keyHeight)
        return "damaged: " + std::to_string(png.width) + " x " + std::to_string(png.height) + " pixels, not " +
               std::to_string(plan.keyWidth) + " x " + std::to_string(plan.keyHeight);
    // Catches a whole picture of the right size that was drawn from other parameters, for example
    // one left by an earlier plan in the same folder.
    if (png.paramsText != chunk)
        return "damaged: its parameters are not those of keyframes/" + keyframeName(index) + ".zeltrix";
    if (picture != nullptr) *picture = std::move(png);
    return {};
}

// The keyframes of a run, decoded as the frames come to them; at most the
// two a frame needs and the one after them are kept.
class KeyframeCache {
public:
    // Borrows the plan, which must outlive the cache; the folder name is copied.
    KeyframeCache(const MoviePlan& plan, const std::string& dir) : plan_(plan), dir_(dir) {}
    // Returns a pointer into the vector. It stays good while later calls find their keyframe, but
    // a call that loads one may erase or move entries, so earlier pointers must be fetched again.
    const LinearPicture* get(int32_t index, std::string& error)
    {
        for (const auto& entry : entries_)
            if (entry.first == index) return &entry.second;
        DecodedPng png;
        const std::string problem = keyframeProblem(
            plan_, dir_, index, chunkOfKeyframe(plan_, plan_.keyframes[static_cast<std::size_t>(index)]), &png);
        if (!problem.empty()) {
            error = "keyframes/" + keyframeName(index) + ".png: " + problem;
            return nullptr;
        }
        // The first entry is the one loaded longest ago. Frames run from wide to deep, so that is
        // the widest keyframe held and the first to fall out of use.
        if (entries_.size() >= 3) entries_.erase(entries_.begin());
        entries_.emplace_back(index, linearOfPixels(png.pixels.data(), png.width, png.height));
        return &entries_.back().second;
    }

private:
    const MoviePlan& plan_;
    std::string dir_;
    std::vector<std::pair<int32_t, LinearPicture>> entries_;
};

bool stopped(MovieProgress& progress)
{
    return progress.stop.load(std::memory_order_relaxed);
}

// Frame i as 8-bit RGB, the top row first.
bool drawFrame(const MoviePlan& plan, KeyframeCache& cache, int64_t frame, std::vector<uint8_t>& rgb,
               std::string& error)
{
    const auto last = static_cast<int32_t>(plan.keyframes.size()) - 1;
    // The distance from END in doublings selects the pair of keyframes. For e = 5.3, m is 6, so
    // outer has radius END * 2^6 and inner END * 2^5.
    const double e = frameDoublings(plan, frame);
    // The keyframe just wider than the frame, radius END * 2^m.
    const int32_t m = std::clamp(static_cast<int32_t>(std::ceil(e)), 0, last);
    const int32_t index = last - m;
    const LinearPicture* outer = cache.get(index, error);
    if (outer == nullptr) return false;
    const LinearPicture* inner = nullptr;
    // END's own keyframe has no deeper neighbour, so inner stays null there.
    if (index < last && (inner = cache.get(index + 1, error)) == nullptr) return false;
    // Loading inner may have moved the entries, which would leave the first pointer dangling. This
    // call is a hit and changes nothing, so inner remains valid.
    outer = cache.get(index, error);  // still there: the cache keeps three
    rgb.resize(static_cast<std::size_t>(plan.options.width) * static_cast<std::size_t>(plan.options.height) * 3);
    const int32_t threads = plan.options.workers > 0 ? plan.options.workers : hardwareWorkerCount();
    // The factor is how much wider outer is than the frame, from 1 up to but not including 2: for
    // e = 5.3 it is 2^0.7, about 1.62.
    interpolateFrame(*outer, inner, std::exp2(static_cast<double>(m) - e), plan.options.oversize, plan.options.width,
                     plan.options.height, rgb.data(), threads);
    return true;
}

// Closes the output and renames it into place, the termination signals
// held meanwhile; false with message, the temporary file removed.
bool closeAndCommit(OutputFile& output, const std::string& writeFailure, std::string& message)
{
    std::string error;
    // commit runs only after a successful close, so an incomplete file is not renamed into place.
    bool done = output.close(writeFailure, error);
    if (done) {
        const SignalsHeld held;
        done = output.commit(error);
    }
    if (!done) {
        output.discard();
        message = error;
    }
    return done;
}

MovieOutcome writeVideo(const MoviePlan& plan, const std::string& dir, const std::string& videoPath,
                        MovieProgress& progress, std::string& message)
{
    // Looked up before the output is opened, so without ffmpeg no temporary file is created. The
    // run then counts as KeyframesOnly, which keeps makeMovie from deleting the folder.
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
#ifdef _WIN32
        message = "no video is made on Windows; the keyframes are in " + dir +
                  "; make the video on Linux with: zeltrix-movie assemble " + dir + " -o " + videoPath;
#else
        message = "ffmpeg is not on PATH, so no video was made; the keyframes are in " + dir +
                  "; install ffmpeg and run: zeltrix-movie assemble " + dir + " -o " + videoPath;
#endif
        return MovieOutcome::KeyframesOnly;
    }
    OutputFile output(OutputFile::NeedsAReader);
    std::string error;
    if (!output.inspect(videoPath, error) || !output.open(error)) {
        message = error;
        return MovieOutcome::Failed;
    }
    // ffmpeg opens its output by name, and the mp4 format needs a file it can seek in, so a target
    // without a temporary file beside it is refused.
    if (output.temporaryPath().empty()) {
        output.discard();
        message = "cannot write " + videoPath + ": a video must be a regular file";
        return MovieOutcome::Failed;
    }
    // Constant quality 18: the fine detail of a fractal survives it.
    const std::vector<std::string> argv = {
        ffmpeg,
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "rgb24",
        "-s",
        std::to_string(plan.options.width) + "x" + std::to_string(plan.options.height),
        "-r",
        std::to_string(plan.options.fps),
        "-i",
        "pipe:0",
        "-c:v",
        "libx264",
        "-crf",
        "18",
        "-pix_fmt",
        "yuv420p",
        "-metadata",
        "comment=" + plan.endText(),
        "-f",
        "mp4",
        output.temporaryPath()};
    // From here on the output is open, and each way out that fails has to discard it.
    ChildProcess child;
    std::string reason;
    if (!child.start(argv, false, reason)) {
        output.discard();
        message = "cannot run " + ffmpeg + ": " + reason;
        return MovieOutcome::Failed;
    }
    KeyframeCache cache(plan, dir);
    std::vector<uint8_t> rgb;
    for (int64_t frame = 0; frame < plan.frames; ++frame) {
        if (stopped(progress)) {
            // The child is ended before its output file is removed, as it may still be writing to
            // it.
            child.kill();
            output.discard();
            message = "stopped; the keyframes are in " + dir;
            return MovieOutcome::Stopped;
        }
        if (!drawFrame(plan, cache, frame, rgb, error)) {
            child.kill();
            output.discard();
            message = error;
            return MovieOutcome::Failed;
        }
        // A failed write means ffmpeg no longer takes input. The loop just ends, and the exit code
        // below gives the reason.
        if (!child.write(rgb.data(), rgb.size())) break;  // its exit code says why
        progress.done.fetch_add(1, std::memory_order_relaxed);
    }
    // Must come before the commit: the video is complete only once ffmpeg has seen the end of its
    // input and exited.
    const int code = child.finish();
    if (code != 0) {
        output.discard();
        message = "ffmpeg failed (exit code " + std::to_string(code) + "); the keyframes are in " + dir;
        return MovieOutcome::Failed;
    }
    if (!closeAndCommit(output, {}, message)) return MovieOutcome::Failed;
    return MovieOutcome::Written;
}

// Bilinear in linear light at sample coordinates (u, v), clamped to the picture.
void sampleBilinear(const LinearPicture& p, double u, double v, double out[3])
{
    // Clamping first also makes the casts below act as floor, since no coordinate is negative any
    // more.
    u = std::clamp(u, 0.0, static_cast<double>(p.width - 1));
    v = std::clamp(v, 0.0, static_cast<double>(p.height - 1));
    const auto x0 = static_cast<int32_t>(u), y0 = static_cast<int32_t>(v);
    // In the last column or row the neighbour is the pixel itself, so nothing past the picture is
    // read. For u = 2.25 inside it, columns 2 and 3 weigh 0.75 and 0.25.
    const int32_t x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
    const double fx = u - x0, fy = v - y0;
    const auto at = [&](int32_t x, int32_t y, int c) {
        return static_cast<double>(
            p.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3 +
                  static_cast<std::size_t>(c)]);
    };
    for (int c = 0; c < 3; ++c) {
        const double top = at(x0, y0, c) * (1.0 - fx) + at(x1, y0, c) * fx;
        const double bottom = at(x0, y1, c) * (1.0 - fx) + at(x1, y1, c) * fx;
        out[c] = top * (1.0 - fy) + bottom * fy;
    }
}

// Unrolls the zoom into one tall picture: columns are angles around the centre, rows are
// logarithms of the radius, from the widest keyframe at the top to half END's radius at the
// bottom.
MovieOutcome writeExpMap(const MoviePlan& plan, const std::string& dir, const std::string& path,
                         MovieProgress& progress, std::string& message)
{
    const int32_t perDoubling = expMapRowsPerDoubling(plan);
    const auto last = static_cast<int32_t>(plan.keyframes.size()) - 1;
    const int32_t width = plan.options.width;
    // One band of rows per keyframe, which is one more than the doublings between the first and
    // the last. Computed in 64 bits and checked before it is narrowed for the PNG header.
    const int64_t height = int64_t{last + 1} * perDoubling;
    if (height > expMapMaxRows) {
        message = "the exponential map would be " + std::to_string(height) + " rows high, more than " +
                  std::to_string(expMapMaxRows) + "; give a smaller -w";
        return MovieOutcome::Failed;
    }
    // Written a line at a time: a deep zoom's map is far taller than memory
    // would hold as one picture.
    OutputFile output(OutputFile::NeedsAReader);
    std::string error;
    if (!output.inspect(path, error) || !output.open(error)) {
        message = error;
        return MovieOutcome::Failed;
    }
    PngStream png;
    std::string writeFailure;
    // errno is cleared before each call that may fail, so an old value is not blamed. If the call
    // sets none, EIO stands in and the text is not empty, which the loop below needs to see the
    // failure.
    const auto failedWrite = [&] { writeFailure = std::strerror(errno != 0 ? errno : EIO); };
    errno = 0;
    if (!png.begin(output.stream(), width, static_cast<int32_t>(height), plan.endText())) failedWrite();
    KeyframeCache cache(plan, dir);
    const double s = plan.options.oversize;
    // The angles are the same in each row, so their sines and cosines are computed once. The half
    // added to x puts them at the column's middle.
    std::vector<double> cosines(static_cast<std::size_t>(width)), sines(static_cast<std::size_t>(width));
    constexpr double pi = 3.14159265358979323846;
    for (int32_t x = 0; x < width; ++x) {
        const double angle = 2.0 * pi * (static_cast<double>(x) + 0.5) / static_cast<double>(width);
        cosines[static_cast<std::size_t>(x)] = std::cos(angle);
        sines[static_cast<std::size_t>(x)] = std::sin(angle);
    }
    std::vector<uint32_t> line(static_cast<std::size_t>(width));
    // A failed write ends the loop, and closeAndCommit receives its text and discards the file.
    for (int64_t y = 0; y < height && writeFailure.empty(); ++y) {
        if (stopped(progress)) {
            output.discard();
            message = "stopped; the keyframes are in " + dir;
            return MovieOutcome::Stopped;
        }
        // log2 of the radius over END's: last on the top edge, -1 at the bottom.
        const double l = static_cast<double>(last) - (static_cast<double>(y) + 0.5) / perDoubling;
        // Rounding up picks the smallest keyframe whose radius still reaches the ring. With last =
        // 10 and 212 rows a doubling, row 0 has l of about 9.998 and takes m = 10; the bottom
        // band, with l between -1 and 0, stays on END's keyframe.
        const int32_t m = std::clamp(static_cast<int32_t>(std::ceil(l)), 0, last);
        const LinearPicture* key = cache.get(last - m, error);
        if (key == nullptr) {
            output.discard();
            message = error;
            return MovieOutcome::Failed;
        }
        // The ring in samples of that keyframe: radius END * 2^m is half its height.
        const double ring = std::exp2(l - m) * 0.5 * s * plan.options.height;
        // l - m lies above -1 and at most 0, so the ring's radius is between a quarter and half of
        // the keyframe's height, where the keyframe has enough detail. In a frame narrower than it
        // is high the ring leaves the sides, and the sampler repeats the edge pixels.
        for (int32_t x = 0; x < width; ++x) {
            double rgb[3];
            sampleBilinear(*key, ring * cosines[static_cast<std::size_t>(x)] + 0.5 * key->width,
                           ring * sines[static_cast<std::size_t>(x)] + 0.5 * key->height, rgb);
            line[static_cast<std::size_t>(x)] =
                uint32_t{srgbOfLinear(rgb[0])} << 16 | uint32_t{srgbOfLinear(rgb[1])} << 8 | srgbOfLinear(rgb[2]);
        }
        errno = 0;
        if (!png.line(line.data())) failedWrite();
    }
    errno = 0;
    if (writeFailure.empty() && !png.finish()) failedWrite();
    if (!closeAndCommit(output, writeFailure, message)) return MovieOutcome::Failed;
    // The total is counted in frames, which a map does not have, so they are credited together at
    // the end.
    progress.done.fetch_add(plan.frames, std::memory_order_relaxed);
    return MovieOutcome::Written;
}

void removeMovieFolder(const MoviePlan& plan, const std::string& dir)
{
    // Deletes the files the plan names instead of whatever the folder holds, and the inner folder
    // before the outer one.
    for (std::size_t k = 0; k < plan.keyframes.size(); ++k) {
        removeFile(keyframeFile(dir, static_cast<int32_t>(k), ".png"));
        removeFile(keyframeFile(dir, static_cast<int32_t>(k), ".zeltrix"));
    }
    removeFile(pathIn(dir, "movie.txt"));
    removeFolder(pathIn(dir, "keyframes"));
    removeFolder(dir);
}

// A rendered keyframe on its way to its file.
struct KeyframeWrite {
    // plan and progress are borrowed and must outlive the thread; the remaining fields belong to
    // the writer until it has been joined.
    const MoviePlan* plan = nullptr;
    MovieProgress* progress = nullptr;
    int32_t index = 0;
    std::string path;
    std::vector<uint32_t> pixels;
    std::string chunk;
    std::string error;  // empty when written, or when stopped
    WorkerThread thread;
};

// Runs on its own thread with a KeyframeWrite as argument. No exception may leave it, so lack of
// memory is turned into the error text that settle picks up after the join.
void writeKeyframe(void* raw)
{
    KeyframeWrite& w = *static_cast<KeyframeWrite*>(raw);
    MovieProgress& progress = *w.progress;
    try {
        const std::string file =
            encodePng(w.pixels.data(), w.plan->keyWidth, w.plan->keyHeight, w.chunk, &progress.stop);
        // Releases the raw picture before the file is written, since the next keyframe is being
        // rendered at the same time.
        w.pixels = {};
        // After a stop the encoder's result may be incomplete, so it must not reach the disk.
        if (stopped(progress)) return;
        std::string reason;
        if (!writeWholeFile(w.path, file, reason, OutputFile::NeedsAReader, &progress.stop)) {
            if (!stopped(progress)) w.error = "cannot write " + w.path + ": " + reason;
            return;
        }
    } catch (const std::bad_alloc&) {
        w.error = "keyframe " + keyframeName(w.index) + ": " + memoryProblem(w.plan->keyWidth, w.plan->keyHeight);
        return;
    }
    progress.done.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the count before the addition, hence the 1. A negative stopAfterKeyframes
    // sets no limit; otherwise reaching it stops the whole run through the shared flag.
    const int32_t rendered = progress.keyframesRendered.fetch_add(1, std::memory_order_relaxed) + 1;
    if (progress.stopAfterKeyframes >= 0 && rendered >= progress.stopAfterKeyframes)
        progress.stop.store(true, std::memory_order_relaxed);
}

}  // namespace

// Returns false with an empty error when stopped and with a text when it failed; makeMovie tells
// the two apart by that.
bool renderKeyframe(const MoviePlan& plan, int32_t index, std::vector<uint32_t>& pixels, std::string& chunk,
                    const std::atomic<bool>* stop, std::string& error)
{
    const MovieKeyframe& key = plan.keyframes[static_cast<std::size_t>(index)];
    error.clear();
    try {
        auto state = std::make_unique<FractalState>(plan.keyWidth, plan.keyHeight, plan.options.workers);
        FractalState& s = *state;
        // Refusals by return code are turned into the exception that allocations raise, so one
        // handler words the message.
        if (initState(s) != 0) throw std::bad_alloc();
        // The record and its palette go in before startRender, so that the workers begin with the
        // final parameters.
        applyParams(key.record, s);
        loadPalette(key.record.preset, s);
        s.zoomAnimationMode = NoZoomAnimation;
        if (startRender(s) != 0) throw std::bad_alloc();
        // Polls the rows finished by the workers, sleeping between looks, which also lets a stop
        // take effect within a millisecond or so.
        while (publishedRows(s) < s.height) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                shutdownState(s);
                return false;
            }
            sleepOneMillisecond();
        }
        // Asked before the picture is taken: the rows can all be published although the reference
        // orbit did not fit in memory, and such a picture must not be saved.
        if (const DeepMemoryRefusal refused = referenceOutOfMemory(s); refused.iterations > 0) {
            shutdownState(s);
            error =
                "not enough memory for the reference orbit of " + std::to_string(refused.iterations) + " iterations";
            return false;
        }
        std::vector<uint32_t> frame(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
        composeFrame(s, frame.data());
        chunk = writeParams(s, key.record.preset, key.record.formula);
        shutdownState(s);
        pixels.resize(frame.size());
        const auto w = static_cast<std::size_t>(s.width);
        // composeFrame puts the bottom row first while a PNG starts at the top, so row 0 of pixels
        // is copied from row height - 1 of frame.
        for (int32_t y = 0; y < s.height; ++y)
            std::copy_n(frame.data() + static_cast<std::size_t>(s.height - 1 - y) * w, w,
                        pixels.data() + static_cast<std::size_t>(y) * w);
        return true;
    } catch (const std::bad_alloc&) {
        error = memoryProblem(plan.keyWidth, plan.keyHeight);
        return false;
    }
}

// Checks all keyframes without stopping at the first fault, so one run names everything that has
// to be rendered again.
std::vector<std::string> keyframeProblems(const MoviePlan& plan, const std::string& dir)
{
    std::vector<std::string> problems;
    for (std::size_t k = 0; k < plan.keyframes.size(); ++k) {
        const auto index = static_cast<int32_t>(k);
        const std::string problem =
            keyframeProblem(plan, dir, index, chunkOfKeyframe(plan, plan.keyframes[k]), nullptr);
        if (!problem.empty()) problems.push_back("keyframes/" + keyframeName(index) + ".png: " + problem);
    }
    return problems;
}

int32_t expMapRowsPerDoubling(const MoviePlan& plan)
{
    // Square pixels: a row is as far in log radius as a column in angle.
    constexpr double pi = 3.14159265358979323846;
    // A column spans 2 pi / width of angle and a doubling spans ln 2 of log radius, so their
    // quotient is the rows per doubling. A width of 1920 gives 211.8, rounded to 212; very small
    // widths would round to 0 and are raised to 1.
    const double rows = static_cast<double>(plan.options.width) * std::log(2.0) / (2.0 * pi);
    return std::max(1, static_cast<int32_t>(std::lround(rows)));
}

MovieOutcome assembleMovie(const MoviePlan& plan, const std::string& dir, const std::string& videoPath,
                           const std::string& expMapPath, MovieProgress& progress, std::string& message)
{
    // Checks the whole set before the output is touched, so a missing keyframe does not surface
    // halfway through the video.
    const std::vector<std::string> problems = keyframeProblems(plan, dir);
    if (!problems.empty()) {
        message.clear();
        for (const std::string& problem : problems) message += (message.empty() ? "" : "\n") + problem;
        return MovieOutcome::Failed;
    }
    progress.total.store(plan.frames, std::memory_order_relaxed);
    // A map path takes precedence; videoPath is then ignored.
    if (!expMapPath.empty()) return writeExpMap(plan, dir, expMapPath, progress, message);
    return writeVideo(plan, dir, videoPath, progress, message);
}

// Can be repeated on the same folder: keyframes that are already whole are counted and skipped, so
// a stopped run carries on where it ended.
MovieOutcome makeMovie(const MoviePlan& plan, const std::string& keyframeDir, const std::string& videoPath,
                       const std::string& expMapPath, MovieProgress& progress, std::string& message)
{
    const std::string& dir = keyframeDir;
    const std::string& outputPath = expMapPath.empty() ? videoPath : expMapPath;
    // Inspected but not opened, so an unusable output path shows up before the long rendering
    // starts.
    OutputFile check;
    std::string error;
    if (!check.inspect(outputPath, error)) {
        message = error;
        return MovieOutcome::Failed;
    }
    if (!writeMovieFolder(plan, dir, error)) {
        message = error;
        return MovieOutcome::Failed;
    }
    const auto count = static_cast<int32_t>(plan.keyframes.size());
    progress.total.store(count + plan.frames, std::memory_order_relaxed);
    progress.done.store(0, std::memory_order_relaxed);
    // Deepest first: the one that takes longest shows the time left soonest.
    // Each keyframe is encoded and written on a thread of its own while the
    // next one renders.
    std::unique_ptr<KeyframeWrite> pending;
    // Joins the writer before its error is read, because until then the thread may still be
    // setting it. The text is moved out first, as reset destroys the object holding it.
    const auto settle = [&]() -> bool {
        if (pending == nullptr) return true;
        joinWorkerThread(pending->thread);
        const std::string why = std::move(pending->error);
        pending.reset();
        if (why.empty()) return true;
        message = why;
        return false;
    };
    // A write that failed takes precedence over the stop, so its message is not lost.
    const auto stoppedRun = [&] {
        if (!settle()) return MovieOutcome::Failed;
        message = "stopped; the keyframes so far are in " + dir;
        return MovieOutcome::Stopped;
    };
    for (int32_t index = count - 1; index >= 0; --index) {
        if (stopped(progress)) return stoppedRun();
        const MovieKeyframe& key = plan.keyframes[static_cast<std::size_t>(index)];
        if (keyframeProblem(plan, dir, index, chunkOfKeyframe(plan, key), nullptr).empty()) {
            progress.done.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        auto write = std::make_unique<KeyframeWrite>();
        // Renders while the previous keyframe may still be encoding; this overlap is the reason
        // for the writer thread.
        if (!renderKeyframe(plan, index, write->pixels, write->chunk, &progress.stop, error)) {
            if (error.empty()) return stoppedRun();
            // The thread must be joined before pending goes away. Its own result does not matter
            // here, since message is replaced by the rendering error.
            settle();
            message = "keyframe " + keyframeName(index) + ": " + error;
            return MovieOutcome::Failed;
        }
        // Waits for the previous writer before a new one starts, so at most one writer runs and at
        // most two finished pictures are held.
        if (!settle()) return MovieOutcome::Failed;
        write->plan = &plan;
        write->progress = &progress;
        write->index = index;
        write->path = keyframeFile(dir, index, ".png");
        // Handed to pending before the thread starts, so settle can find and join it. The object
        // stays at the same address, which the thread relies on.
        pending = std::move(write);
        // The encoder's buffers live on the heap; the stack needs little.
        pending->thread = startWorkerThread(writeKeyframe, pending.get(), 1 << 20);
    }
    if (!settle()) return MovieOutcome::Failed;
    // The last writer may have set the stop flag after the loop ended, so it is looked at once
    // more before the output is begun.
    if (stopped(progress)) return stoppedRun();
    MovieOutcome outcome;
    if (!expMapPath.empty())
        outcome = writeExpMap(plan, dir, expMapPath, progress, message);
    else
        outcome = writeVideo(plan, dir, videoPath, progress, message);
    // The folder goes only after the output has been written; after a stop, a failure or a missing
    // ffmpeg the keyframes remain for another attempt.
    if (outcome == MovieOutcome::Written && !plan.options.keepKeyframes) removeMovieFolder(plan, dir);
    return outcome;
}
