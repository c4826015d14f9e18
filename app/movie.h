#pragma once
// Zoom movies: from a wide view down to END's, the radius halving every
// doublingSeconds of video, centred on END's centre throughout.
//
// The zoom is drawn as keyframes: stills oversize times the frame's size,
// the last one END's view, each one before it twice as wide. The frames
// between two keyframes are scaled from the wider one, with the narrower
// (sharper) one in the centre, in linear light. The keyframes live in a
// folder laid out as `zeltrix-movie plan` writes it:
//
//   DIR/movie.txt               what the video is made of (movieText)
//   DIR/keyframes/00000.zeltrix one parameter file per keyframe
//   DIR/keyframes/00000.png     its still, as zeltrix-render draws it
//
// so that the keyframes a cluster drew and those of one machine are
// assembled by the same code into the same video.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/params_file.h"

struct MovieOptions {
    int32_t width = 1280, height = 720;  // of the video's frames
    int32_t fps = 30;
    double doublingSeconds = 1.0;  // video seconds per halving of the radius
    int32_t workers = 0;           // 0: one per hardware thread
    bool keepKeyframes = false;
    // Keyframes are this many times the frame's size each way.
    int32_t oversize = 2;
};

// The default oversize: the least whose interpolated frames stay at or
// above 35 dB PSNR against direct renders (bench/movie_bench.cpp).
inline constexpr int32_t movieOversize = 2;
// Limits of the options: a frame side, the frame rate, the frames in all.
inline constexpr int32_t movieMaxSide = 8192;
inline constexpr int32_t movieMaxFps = 240;
inline constexpr int64_t movieMaxFrames = int64_t{1} << 24;

struct MovieKeyframe {
    // Its view: END's with the radius doubled (last - index) times.
    ParamsRecord record;
    std::string text;  // writeParams(record): the keyframe's .zeltrix file
    std::string hash;  // 16 hex digits of the text and the keyframe's size
};

struct MoviePlan {
    MovieOptions options;
    int32_t keyWidth = 0, keyHeight = 0;  // of the keyframes
    // log2 of START's radius over END's: the zoom's length in doublings.
    double doublings = 0.0;
    int64_t frames = 0;
    // The widest first; the last is END's view bit for bit.
    std::vector<MovieKeyframe> keyframes;
    // END's parameter text, for the video's comment.
    const std::string& endText() const { return keyframes.back().text; }
};

// The view a movie starts from when none is given: the kind's initial view
// with END's kind, limits and colours.
ParamsRecord defaultMovieStart(const ParamsRecord& end);

// The keyframes and frames of a zoom from start (nullptr: defaultMovieStart)
// to end. False with error (English, one line) for options out of range, a
// start not wider than end, a kind that cannot be drawn, and the like.
bool planMovie(const ParamsRecord& end, const ParamsRecord* start, const MovieOptions& options, MoviePlan& plan,
               std::string& error);

// The radius of frame i over END's, as a power of 2 (doublings at frame 0,
// 0 at the last).
double frameDoublings(const MoviePlan& plan, int64_t frame);

// "00012": a keyframe's file name without its ending.
std::string keyframeName(int32_t index);

// movie.txt: a versioned text of the options, sizes, frame count and the
// keyframes' hashes; read strictly (every entry once, in order, nothing
// else), the keyframes' records from their .zeltrix files in keyframeDir's
// keyframes/ folder, each checked against its hash.
std::string movieText(const MoviePlan& plan);
bool readMoviePlan(const std::string& dir, MoviePlan& plan, std::string& error);

// Writes movie.txt and keyframes/NNNNN.zeltrix into dir (made when
// missing), each file whole (writeWholeFile); false with error.
bool writeMovieFolder(const MoviePlan& plan, const std::string& dir, std::string& error);

// The Slurm job array that renders the keyframes of the folder dir (an
// absolute path) with renderer (the absolute path of zeltrix-render): one
// task a keyframe, exiting with the renderer's code.
std::string slurmScript(const MoviePlan& plan, const std::string& dir, const std::string& renderer);

// Progress of a run, read by another thread (the terminal bar, the viewer's title).
struct MovieProgress {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> stop{false};  // set by the caller: the run ends soon, leaves no damaged file
    // Keyframes rendered and written in this run (not taken from the folder).
    std::atomic<int32_t> keyframesRendered{0};
    // Ends the run as stop does once this many keyframes were rendered
    // (negative: never); for tests of resuming.
    int32_t stopAfterKeyframes = -1;
};

enum class MovieOutcome { Written, KeyframesOnly /* no ffmpeg: keyframes left, message says so */, Stopped, Failed };

// One machine: keyframes into keyframeDir (resumed where they are whole), then the video (or
// the exponential map when expMapPath is set) written as OutputFile writes files.
// keyframeDir is laid out as plan writes it; it is removed after the video unless
// plan.options.keepKeyframes.
MovieOutcome makeMovie(const MoviePlan& plan, const std::string& keyframeDir, const std::string& videoPath,
                       const std::string& expMapPath, MovieProgress& progress, std::string& message);

// The problems of the keyframe PNGs in dir, one a line ("keyframes/00012.png:
// missing", "keyframes/00013.png: damaged: REASON"); empty when every one is
// there and whole.
std::vector<std::string> keyframeProblems(const MoviePlan& plan, const std::string& dir);

// From a folder whose keyframes are all there (else Failed, the problems in
// message): the same video, or exponential map, as makeMovie's.
MovieOutcome assembleMovie(const MoviePlan& plan, const std::string& dir, const std::string& videoPath,
                           const std::string& expMapPath, MovieProgress& progress, std::string& message);

// The keyframe's still as zeltrix-render draws it from the keyframe's file:
// plan.keyWidth x plan.keyHeight pixels 0x00RRGGBB, top row first, and the
// parameter text of its PNG chunk. False when stopped or out of memory
// (error says which; empty when stopped).
bool renderKeyframe(const MoviePlan& plan, int32_t index, std::vector<uint32_t>& pixels, std::string& chunk,
                    const std::atomic<bool>* stop, std::string& error);

// The layout of the exponential map: as wide as the frame, the angle 0 to
// 2 pi from left to right (counterclockwise from the positive real axis),
// the radius falling downwards by one doubling every this many rows, from
// the widest keyframe's radius on the top edge to half END's on the bottom.
int32_t expMapRowsPerDoubling(const MoviePlan& plan);
