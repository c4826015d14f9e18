// Zoom movies: the plan, the frames between keyframes, the keyframes
// against zeltrix-render's, and small movies through ffmpeg.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/movie.h"
#include "app/movie_frames.h"
#include "app/movie_system.h"
#include "app/params_file.h"
#include "app/png_decode.h"
#include "app/png_encode.h"
#include "base/big_real.h"
#include "colour/linear_light.h"

namespace {

namespace fs = std::filesystem;

// A file's record, as the tools read it.
ParamsRecord recordOf(const std::string& text)
{
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed read the test is marked as failed but the caller goes on with whatever the
    // record holds.
    ParamsRecord record;
    ParamsProblem problem;
    EXPECT_TRUE(readParams(text, record, problem)) << problem.english;
    return record;
}

// Builds the text of a parameter file around one view. Centre and radius stay strings, so the
// hundred digits of a deep centre or a radius of 1e-40 reach the reader without passing through a
// double.
std::string paramsText(const std::string& x, const std::string& y, const std::string& radius, int32_t iterations)
{
    // The length of x alone picks the format version: "-0.743643887037151" has 18 characters and
    // gives version 1, deepX gives version 2. A long y beside a short x would still be written as
    // version 1.
    const bool deep = x.size() > 20;
    return std::string("Zeltrix parameters ") + (deep ? "2" : "1") + "\nkind 2\nexponent 0\nseed-x 0\nseed-y 0\n" +
           "centre-x " + x + "\ncentre-y " + y + "\nradius " + radius + "\niterations " + std::to_string(iterations) +
           "\nbailout 4\ncycle-test 1\ncolour 0\nintensity 1\ncycle-step 8\n";
}

// A view by a Misiurewicz point, deeper than doubles resolve.
const std::string deepX =
    "-0.22815549365396181921457201409912600673739835117450803237959798108441566303601306675742104271197";
const std::string deepY =
    "1.1151425080399373597457646363150140681887780904679546036274680334810409092946355168572572006874765";

// Sets stop after a minute unless it ends first, so that a run that hangs
// fails instead of waiting for ctest.
class Deadline {
public:
    // The thread keeps a reference to stop, so the flag must outlive this object. wait_for returns
    // false only when the minute is over and done_ is still unset; an early end leaves the flag
    // alone.
    explicit Deadline(std::atomic<bool>& stop)
        : thread_([this, &stop] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) stop.store(true);
          })
    {
    }
    // done_ is set under the mutex so that the change cannot fall between the thread's test of it
    // and its going to sleep, where the notification would be lost. After the join nothing touches
    // stop any more.
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Declared last because members are built in this order: the thread uses the mutex, the
    // condition variable and done_ as soon as it starts.
    std::thread thread_;
};

// A record holds a deep radius as text and a shallow one as a double; the text goes first when
// present. It has to be readable, since the parsed value is taken without a test.
FloatExp radiusOf(const ParamsRecord& r)
{
    return r.deep.radius.empty() ? toFloatExp(r.radius) : *parseFloatExp(r.deep.radius);
}

// Plans a zoom without a START record, so it begins at radius 1.5, and checks the plan's counts
// and the exact halving between neighbouring keyframes.
TEST(MoviePlan, KeyframesHalveDownToEndBitForBit)
{
    struct Case {
        const char* name;
        std::string end;
        // Zero means that the count is to be worked out from the doublings.
        int32_t keyframes;
    };
    // 1.5 / 16: four doublings from the kind's initial view exactly.
    const Case cases[] = {
        {"shallow", paramsText("-0.743643887037151", "0.13182590420533", "0.09375", 300), 5},
        {"deep", paramsText(deepX, deepY, "1e-40", 2000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamsRecord end = recordOf(c.end);
        MovieOptions options;
        options.width = 64;
        options.height = 36;
        options.fps = 10;
        options.doublingSeconds = 0.5;
        MoviePlan plan;
        std::string error;
        ASSERT_TRUE(planMovie(end, nullptr, options, plan, error)) << error;
        EXPECT_TRUE(plan.keyframes.back().record == end);
        EXPECT_EQ(plan.keyframes.back().text, writeParams(end));
        // The radius is m * 2^e, so its logarithm is log2(m) + e. For 0.09375 this gives 4
        // doublings; for 1e-40 it gives about 133.46.
        const double doublings = std::log2(1.5) - std::log2(radiusOf(end).m) - static_cast<double>(radiusOf(end).e);
        EXPECT_NEAR(plan.doublings, doublings, 1e-9);
        // One keyframe at END and one for each doubling begun: 4 doublings need 5, and 133.46 need
        // 134 + 1 = 135.
        EXPECT_EQ(plan.keyframes.size(),
                  c.keyframes > 0 ? std::size_t(c.keyframes) : std::size_t(std::ceil(doublings)) + 1);
        // Half a second a doubling at 10 frames a second makes 5 frames a doubling, and one more
        // closes the range: 4 * 5 + 1 = 21, or 667 + 1 = 668 for the deep zoom.
        EXPECT_EQ(plan.frames, std::llround(doublings * 0.5 * 10) + 1);
        EXPECT_EQ(frameDoublings(plan, 0), plan.doublings);  // START's radius
        // Exactly zero, not nearly: the last frame has to be END's view itself.
        EXPECT_EQ(frameDoublings(plan, plan.frames - 1), 0.0);
        EXPECT_EQ(plan.keyWidth, 64 * movieOversize);
        for (std::size_t k = 0; k + 1 < plan.keyframes.size(); ++k) {
            const ParamsRecord& wide = plan.keyframes[k].record;
            const ParamsRecord& next = plan.keyframes[k + 1].record;
            // The narrower radius is doubled and compared by mantissa and exponent, so that a
            // rounding difference in the last bit shows, even over the 134 steps of the deep case.
            const FloatExp a = radiusOf(wide), b = scaled(radiusOf(next), 1);
            EXPECT_EQ(a.m, b.m) << k;
            EXPECT_EQ(a.e, b.e) << k;
            // Every keyframe has END's centre (all its digits where deep), kind and limits.
            if (!wide.deep.centreX.empty()) {
                EXPECT_EQ(wide.deep.centreX, end.deep.centreX);
            }
            EXPECT_EQ(wide.centreX, end.centreX);
            EXPECT_EQ(wide.iterations, end.iterations);
            EXPECT_EQ(wide.kind, end.kind);
            // The text stored beside the record must read back as that record, as the text is what
            // gets handed to the renderer.
            EXPECT_EQ(recordOf(plan.keyframes[k].text), wide);
        }
        // The widest keyframe holds START's radius.
        EXPECT_FALSE(less(radiusOf(plan.keyframes.front().record), toFloatExp(1.5)));
    }
}

TEST(MoviePlan, RefusesWhatCannotBeAZoom)
{
    const ParamsRecord end = recordOf(paramsText("-0.75", "0.1", "0.01", 300));
    const ParamsRecord wider = recordOf(paramsText("-0.75", "0.1", "0.02", 300));
    MoviePlan plan;
    std::string error;
    MovieOptions odd;
    // An odd width is turned down with a message that says what is wanted.
    odd.width = 161;
    EXPECT_FALSE(planMovie(end, nullptr, odd, plan, error));
    EXPECT_NE(error.find("even"), std::string::npos) << error;
    // The first argument is END and the second START. Here START has radius 0.01 and END 0.02,
    // which would be a zoom outwards.
    EXPECT_FALSE(planMovie(wider, &end, MovieOptions{}, plan, error));  // START inside END
    EXPECT_NE(error.find("no wider"), std::string::npos) << error;
    EXPECT_TRUE(planMovie(end, &wider, MovieOptions{}, plan, error)) << error;
    // From 0.02 to 0.01 is one doubling, so START and END are the two keyframes.
    EXPECT_EQ(plan.keyframes.size(), 2u);
}

// Pictures of a pattern: every pixel different, in linear light.
LinearPicture pattern(int32_t width, int32_t height, uint32_t seed)
{
    // The size is widened before the product, so that the multiplication is not done in 32 bits.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    uint32_t x = seed;
    for (uint32_t& p : pixels) {
        // A linear congruential step; unsigned overflow wraps by definition, so a seed gives the
        // same picture on each run. The shift drops the weak low bits and leaves 24, eight for
        // each channel.
        x = x * 1664525u + 1013904223u;
        p = x >> 8;
    }
    return linearOfPixels(pixels.data(), width, height);
}

// Runs the fast interpolation and the plain one on the same pictures and asks for equal bytes, not
// merely close ones.
TEST(MovieFrames, InterpolationMatchesItsPlainForm)
{
    // Frames of 12 x 8 with 2 x 2 samples a pixel, so the keyframes are 24 x 16.
    const int32_t w = 12, h = 8, s = 2;
    const LinearPicture outer = pattern(w * s, h * s, 1), inner = pattern(w * s, h * s, 2);
    // Zoom factors from 1 to just under 2, the span between one keyframe and the next, which is
    // half as wide.
    for (const double q : {1.0, 1.0905, 1.4142135623730951, 1.75, 1.999}) {
        for (const bool withInner : {false, true}) {
            std::vector<uint8_t> fast(w * h * 3), plain(w * h * 3);
            // The last argument, which the plain form does not take, is 3 with an inner picture
            // and 1 without; the bytes may not depend on it.
            interpolateFrame(outer, withInner ? &inner : nullptr, q, s, w, h, fast.data(), withInner ? 3 : 1);
            interpolateFramePlain(outer, withInner ? &inner : nullptr, q, s, w, h, plain.data());
            EXPECT_EQ(fast, plain) << q << " " << withInner;
        }
    }
}

TEST(MovieFrames, FrameOfAKeyframesViewIsItsAverage)
{
    // At q = 1 the frame is the keyframe averaged s x s, as a still of
    // s x s samples a pixel is.
    const int32_t w = 6, h = 4, s = 2;
    std::vector<uint32_t> pixels(w * s * h * s);
    // The odd multiplier scatters neighbouring indices over the colour range, so that a sample
    // taken from the wrong place changes the average.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
    const LinearPicture key = linearOfPixels(pixels.data(), w * s, h * s);
    std::vector<uint8_t> frame(w * h * 3);
    interpolateFrame(key, nullptr, 1.0, s, w, h, frame.data());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Summed in linear light and turned back to sRGB once, at the end; averaging the
                // sRGB values themselves would give other bytes.
                uint64_t sum = 0;
                // For x = 2, y = 1, i = 0, j = 1 the index is (1 * 2 + 1) * 12 + 4 = 40, which is
                // row 3, column 4 of the keyframe. The shift is 16, 8 or 0 for red, green and
                // blue, and binds tighter than the mask.
                for (int j = 0; j < s; ++j)
                    for (int i = 0; i < s; ++i)
                        sum += linearOfSrgb(pixels[(y * s + j) * w * s + x * s + i] >> (16 - 8 * c) & 255);
                EXPECT_EQ(frame[(y * w + x) * 3 + c], srgbOfLinearSum(sum, s * s)) << x << " " << y;
            }
}

TEST(PngDecode, ReadsWhatWeWriteAndRefusesEveryDamage)
{
    const int32_t w = 7, h = 5;
    std::vector<uint32_t> pixels(w * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    const std::string text = "Zeltrix parameters 1\nkind 2\n";
    const std::string file = encodePng(pixels.data(), w, h, text);
    DecodedPng png;
    std::string reason;
    // The last argument is the largest number of pixels accepted. This picture has 35, so a limit
    // of 34 below refuses it although the file is whole.
    ASSERT_TRUE(decodePng(file, png, reason, 1 << 20)) << reason;
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_EQ(png.pixels, pixels);
    EXPECT_EQ(png.paramsText, text);
    EXPECT_FALSE(decodePng(file, png, reason, w * h - 1));  // larger than allowed
    // Cut anywhere, or any byte changed: refused, never read past the end.
    for (std::size_t n = 0; n < file.size(); ++n) {
        EXPECT_FALSE(decodePng(file.substr(0, n), png, reason, 1 << 20)) << n;
        std::string changed = file;
        // Flips one bit. PNG keeps a CRC over the type and data of a chunk, so even a flip that
        // leaves the compressed data readable can be noticed.
        changed[n] = static_cast<char>(changed[n] ^ 0x10);
        EXPECT_FALSE(decodePng(changed, png, reason, 1 << 20)) << n;
    }
}

TEST(PngStream, WritesWhatEncodePngWritesALineAtATime)
{
    // The larger picture holds 700 * 700 * 3 = 1,470,000 bytes of noise, which hardly compresses
    // and so passes 1 MiB.
    for (const int32_t side : {9, 700}) {  // one IDAT chunk, and several of 1 MiB
        std::vector<uint32_t> pixels(static_cast<std::size_t>(side) * side);
        uint32_t x = 5;
        // x keeps its full 32 bits for the next step while the pixel takes the upper 24.
        for (uint32_t& p : pixels) p = (x = x * 1664525u + 1013904223u) >> 8;
        const std::string text = "Zeltrix parameters 1\n";
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        PngStream png;
        ASSERT_TRUE(png.begin(file, side, side, text));
        for (int32_t y = 0; y < side; ++y) ASSERT_TRUE(png.line(pixels.data() + static_cast<std::size_t>(y) * side));
        ASSERT_TRUE(png.finish());
        // After finish() the position in the stream is the length of the file, so the buffer is
        // sized from it before rewinding.
        std::string bytes(static_cast<std::size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        // Equal bytes are asked of the small picture; the large one is held to its decoded pixels
        // and text.
        if (side == 9) {
            EXPECT_EQ(bytes, encodePng(pixels.data(), side, side, text));
        }
        DecodedPng decoded;
        std::string reason;
        ASSERT_TRUE(decodePng(bytes, decoded, reason, int64_t{1} << 20)) << reason;
        EXPECT_EQ(decoded.pixels, pixels);
        EXPECT_EQ(decoded.paramsText, text);
    }
}

// Drives ChildProcess with small shell programs: one that reads its input to the end, one that
// leaves without reading, one that reports its signal mask, and one that does not exist.
TEST(MovieChild, FeedsAProgramAndSurvivesOneThatLeaves)
{
    const fs::path file = fs::temp_directory_path() /
                          ("zeltrix-movie-child-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()));
    {
        ChildProcess child;
        std::string reason;
        // The argument after the script becomes $0, so the path needs no quoting inside the
        // script. exec puts cat in the shell's place, and the code seen by finish() is cat's.
        ASSERT_TRUE(child.start({"sh", "-c", "exec cat > \"$0\"", file.string()}, true, reason)) << reason;
        EXPECT_TRUE(child.write("frames", 6));
        // cat ends when its input does, so finish() must close the pipe before it waits. The file
        // is read only after that, when its contents are complete.
        EXPECT_EQ(child.finish(), 0);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "frames");
    }
    fs::remove(file);
    {
        // A reader gone: the writes fail (no SIGPIPE ends us), its code says why.
        ChildProcess child;
        std::string reason;
        ASSERT_TRUE(child.start({"sh", "-c", "exit 7"}, true, reason)) << reason;
        // The first write may succeed while the shell is still there. 64 writes of 1 MiB are far
        // more than a pipe holds, so without a reader one of them has to fail.
        const std::vector<char> frame(1 << 20, 'x');
        bool failed = false;
        for (int i = 0; i < 64 && !failed; ++i) failed = !child.write(frame.data(), frame.size());
        EXPECT_TRUE(failed);
        EXPECT_EQ(child.finish(), 7);
    }
    {
        // Started while this thread holds SIGTERM, as the tool's run thread
        // holds the termination signals: the program holds none.
        sigset_t term, saved;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &saved);
        ChildProcess child;
        std::string reason;
        const bool started =
            child.start({"sh", "-c", "grep '^SigBlk' /proc/self/status > \"$0\"", file.string()}, true, reason);
        // Restored before the ASSERT, so that a failed start does not leave SIGTERM blocked for
        // the rest of the tests.
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        ASSERT_TRUE(started) << reason;
        EXPECT_EQ(child.finish(), 0);
        std::ifstream in(file, std::ios::binary);
        // grep reads its own status here. A blocked mask is inherited through fork and exec, so a
        // mask of zeros shows that it was cleared for the child before the shell started.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "SigBlk:\t0000000000000000\n");
    }
    fs::remove(file);
    ChildProcess missing;
    std::string reason;
    // A program that cannot be found is reported by start() itself, with a reason, and not later
    // as an exit code.
    EXPECT_FALSE(missing.start({"zeltrix-no-such-program"}, true, reason));
    EXPECT_FALSE(reason.empty());
}

// Runs the command line tools in a scratch folder of their own and reads back the files they
// leave. run() starts the commands there, so tests can name files relative to it.
class MovieTool : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // The test's name is part of the path, so that tests run side by side in separate
        // processes do not share a folder.
        dir = fs::temp_directory_path() /
              ("zeltrix-movie-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run may have left when it ended before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Exit code of the command, ended after a minute; stderr into errors.
    int run(const std::string& command, std::string* errors = nullptr)
    {
        const fs::path errorFile = dir / "stderr.txt";
        // timeout covers the command itself, and stdout.txt is written anew by each run, so its
        // contents must be read before the next command.
        const std::string line = "cd \"" + dir.string() + "\" && timeout 60 " + command + " >\"" +
                                 (dir / "stdout.txt").string() + "\" 2>\"" + errorFile.string() + "\"";
        const int status = std::system(line.c_str());
        if (errors != nullptr) *errors = contents(errorFile);
        // -1 when the shell did not exit normally, which no expected code equals.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string movie() { return std::string("\"") + ZELTRIX_MOVIE_PATH + "\""; }
    static std::string render() { return std::string("\"") + ZELTRIX_RENDER_PATH + "\""; }

    static std::string contents(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command reads it.
    void put(const char* name, const std::string& text) const { std::ofstream(dir / name, std::ios::binary) << text; }

    // The movie tests encode with one program and inspect with the other, so both must be there.
    static bool haveFfmpeg() { return !findProgram("ffmpeg").empty() && !findProgram("ffprobe").empty(); }

    // Frame n of the video as 8-bit RGB.
    std::vector<uint8_t> frameOf(const std::string& video, int n)
    {
        const fs::path raw = dir / "frame.rgb";
        // Frames count from 0. The filter gets eq(n\,12): the backslash keeps ffmpeg from taking
        // the comma as the end of the filter, and the shell leaves it in place within double
        // quotes.
        EXPECT_EQ(run("ffmpeg -v error -y -i \"" + video + "\" -vf \"select=eq(n\\," + std::to_string(n) +
                      ")\" -vframes 1 -f rawvideo -pix_fmt rgb24 \"" + raw.string() + "\""),
                  0);
        const std::string bytes = contents(raw);
        return {bytes.begin(), bytes.end()};
    }

    // The picture zeltrix-render draws of a parameter file, 8-bit RGB.
    std::vector<uint8_t> rendered(const std::string& params, const std::string& options)
    {
        EXPECT_EQ(run(render() + " --params \"" + params + "\" " + options + " --png direct.png"), 0);
        DecodedPng png;
        std::string reason;
        EXPECT_TRUE(decodePng(contents(dir / "direct.png"), png, reason, int64_t{1} << 26)) << reason;
        std::vector<uint8_t> rgb;
        // Split into red, green, blue, the byte order of ffmpeg's rgb24, so that psnr() can
        // compare the two byte by byte.
        for (const uint32_t p : png.pixels) {
            rgb.push_back(static_cast<uint8_t>(p >> 16));
            rgb.push_back(static_cast<uint8_t>(p >> 8));
            rgb.push_back(static_cast<uint8_t>(p));
        }
        return rgb;
    }
};

// Peak signal-to-noise ratio in decibels, from the mean squared difference of the bytes. If all
// bytes differ by 10, the mean is 100 and the result 10 * log10(65025 / 100), about 28.1.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Pictures of different size count as wholly unlike, which fails the checks for a least ratio.
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal pictures would divide by zero; 99 stands for them.
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// A record whose view is that of the movie's frame 0: END's centre, START's radius.
std::string firstFrameParams(const std::string& end, const std::string& radius)
{
    ParamsRecord r = recordOf(end);
    // At START's wide radius doubles are enough, so the deep digits are dropped and the radius is
    // set as a plain number.
    r.deep = {};
    std::sscanf(radius.c_str(), "%lf", &r.radius);
    return writeParams(r);
}

TEST_F(MovieTool, KeyframesAreThoseOfTheRenderer)
{
    // The cluster draws keyframes with zeltrix-render: the same pixels and
    // parameter chunk, shallow and deep.
    for (const std::string& end :
         {paramsText("-0.743643887037151", "0.13182590420533", "0.01", 400), paramsText(deepX, deepY, "1e-40", 2000)}) {
        MovieOptions options;
        options.width = 96;
        options.height = 54;
        MoviePlan plan;
        std::string error;
        ASSERT_TRUE(planMovie(recordOf(end), nullptr, options, plan, error)) << error;
        // END and the keyframe before it; the wider ones are not drawn here.
        for (const std::size_t k : {plan.keyframes.size() - 1, plan.keyframes.size() - 2}) {
            put("key.zeltrix", plan.keyframes[k].text);
            std::vector<uint32_t> pixels;
            std::string chunk;
            std::atomic<bool> stop{false};
            {
                // In a scope of its own, so that the minute counts for the drawing alone and the
                // watching thread is gone before stop is.
                const Deadline deadline(stop);
                ASSERT_TRUE(renderKeyframe(plan, static_cast<int32_t>(k), pixels, chunk, &stop, error)) << error;
            }
            ASSERT_EQ(run(render() + " --params key.zeltrix -w " + std::to_string(plan.keyWidth) + " -h " +
                          std::to_string(plan.keyHeight) + " --png key.png"),
                      0);
            DecodedPng png;
            ASSERT_TRUE(decodePng(contents(dir / "key.png"), png, error, int64_t{1} << 26)) << error;
            EXPECT_EQ(png.width, plan.keyWidth);
            // Compared inside EXPECT_TRUE, so that a failure does not print the pixels.
            EXPECT_TRUE(png.pixels == pixels) << "keyframe " << k;
            EXPECT_EQ(png.paramsText, chunk) << "keyframe " << k;
        }
    }
}

TEST_F(MovieTool, SmallMovieAndItsResumedRun)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe is not on PATH; the movies are not tested";
    // Three doublings from the initial radius 1.5, 13 frames of 160 x 90.
    const std::string end = paramsText("-0.743643887037151", "0.13182590420533", "0.1875", 300);
    // 0.1875 is 1.5 / 8, hence 3 doublings and 4 keyframes. At 8 frames a second and half a second
    // a doubling, that is 3 * 4 + 1 = 13 frames.
    MovieOptions options;
    options.width = 160;
    options.height = 90;
    options.fps = 8;
    options.doublingSeconds = 0.5;
    MoviePlan plan;
    std::string error;
    ASSERT_TRUE(planMovie(recordOf(end), nullptr, options, plan, error)) << error;
    ASSERT_EQ(plan.keyframes.size(), 4u);
    ASSERT_EQ(plan.frames, 13);
    const std::string video = (dir / "zoom.mp4").string(), keys = (dir / "keys").string();
    {
        // Ended after two keyframes: the other two come in the second run.
        MovieProgress progress;
        progress.stopAfterKeyframes = 2;
        const Deadline deadline(progress.stop);
        EXPECT_EQ(makeMovie(plan, keys, video, "", progress, error), MovieOutcome::Stopped) << error;
        EXPECT_EQ(progress.keyframesRendered.load(), 2);
        EXPECT_FALSE(fs::exists(video));
    }
    // A new progress, so the count below covers this run alone: 2 of the 4 keyframes, the others
    // being taken from the folder the first run left.
    MovieProgress progress;
    {
        const Deadline deadline(progress.stop);
        ASSERT_EQ(makeMovie(plan, keys, video, "", progress, error), MovieOutcome::Written) << error;
    }
    EXPECT_EQ(progress.keyframesRendered.load(), 2);
    EXPECT_EQ(progress.done.load(), progress.total.load());
    EXPECT_FALSE(fs::exists(keys));  // removed after the video
    EXPECT_EQ(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=nb_read_frames,width,height,pix_fmt -of default=nw=1 zoom.mp4"),
              0);
    EXPECT_EQ(contents(dir / "stdout.txt"), "width=160\nheight=90\npix_fmt=yuv420p\nnb_read_frames=13\n");
    EXPECT_EQ(run("ffprobe -v error -show_entries format_tags=comment -of default=nw=1:nk=1 zoom.mp4"), 0);
    // END's parameters travel in the video's comment tag; the last line break is ffprobe's own.
    EXPECT_EQ(contents(dir / "stdout.txt"), writeParams(recordOf(end)) + "\n");
    // The last frame is END, the first END's centre at START's radius: as
    // zeltrix-render draws them at 2 x 2 samples a pixel, less what
    // H.264 takes.
    put("end.zeltrix", end);
    put("first.zeltrix", firstFrameParams(end, "1.5"));
    const std::string size = "-w 160 -h 90 --supersample 2";
    // With 13 frames, 12 is the last.
    const std::vector<uint8_t> last = frameOf(video, 12), first = frameOf(video, 0);
    const std::vector<uint8_t> endDrawn = rendered("end.zeltrix", size), firstDrawn = rendered("first.zeltrix", size);
    EXPECT_GE(psnr(last, endDrawn), 28.0);
    EXPECT_GE(psnr(first, firstDrawn), 28.0);
    // What the comparison tells apart: the one view for the other.
    EXPECT_LT(psnr(last, firstDrawn), 20.0);
}

// Takes the way by separate steps: plan a folder, draw its keyframes one task at a time, assemble
// them, and compare with the video made by the single command.
TEST_F(MovieTool, PlanRenderAssemble)
{
    put("end.zeltrix", paramsText("-0.743643887037151", "0.13182590420533", "0.375", 200));
    // From 1.5 to 0.375 are 2 doublings, so 3 keyframes, which are tasks 0 to 2, and 2 * 0.5 * 4 +
    // 1 = 5 frames.
    const std::string options = " -w 64 -h 36 --fps 4 --doubling-seconds 0.5";
    // A folder whose name a shell must be given quoted.
    const fs::path job = dir / "job's dir";
    const std::string quoted = "\"job's dir\"";
    ASSERT_EQ(run(movie() + " plan end.zeltrix " + quoted + options), 0);
    const std::string script = contents(job / "render.sbatch");
    EXPECT_NE(script.find("#SBATCH --array=0-2\n"), std::string::npos) << script;
    EXPECT_NE(script.find(ZELTRIX_RENDER_PATH), std::string::npos) << script;
    // Each task as Slurm would run it: a copy of the script, elsewhere.
    fs::copy_file(job / "render.sbatch", dir / "task.sh");
    // The single quotes keep the outer shell from expanding $SCRIPT before env has set it. Running
    // from / shows that the script does not depend on the folder it is started in.
    for (int task = 0; task < 3; ++task)
        ASSERT_EQ(run("env SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " SCRIPT=\"" + (dir / "task.sh").string() +
                      "\" sh -c 'cd / && exec sh \"$SCRIPT\"'"),
                  0)
            << task;
    EXPECT_TRUE(fs::exists(job / "keyframes/00002.png"));

    // One missing, one cut short: both named, nothing written.
    fs::rename(job / "keyframes/00000.png", dir / "keep.png");
    // Kept whole in memory, to be put back after the refusal has been checked.
    const std::string whole = contents(job / "keyframes/00001.png");
    std::ofstream(job / "keyframes/00001.png", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::string errors;
    // Both bad files must be named in one run, so the tool may not stop at the first.
    EXPECT_EQ(run(movie() + " assemble " + quoted + " -o out.mp4", &errors), 2);
    EXPECT_NE(errors.find("zeltrix-movie: keyframes/00000.png: missing\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("zeltrix-movie: keyframes/00001.png: damaged: "), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    fs::rename(dir / "keep.png", job / "keyframes/00000.png");
    std::ofstream(job / "keyframes/00001.png", std::ios::binary) << whole;

    // Comes this late because planning, drawing and the refusal above need no ffmpeg.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH; the assembled video is not tested";
    ASSERT_EQ(run(movie() + " assemble " + quoted + " -o out.mp4", &errors), 0) << errors;
    // The same frames as the one-machine command's.
    ASSERT_EQ(run(movie() + " end.zeltrix -o one.mp4" + options, &errors), 0) << errors;
    EXPECT_FALSE(fs::exists(dir / "one.mp4.keyframes"));
    EXPECT_EQ(run("ffmpeg -v error -i out.mp4 -f rawvideo -pix_fmt rgb24 out.rgb"), 0);
    EXPECT_EQ(run("ffmpeg -v error -i one.mp4 -f rawvideo -pix_fmt rgb24 one.rgb"), 0);
    const std::string a = contents(dir / "out.rgb");
    // Five frames of 64 x 36 at 3 bytes a pixel, 34,560 bytes in all.
    EXPECT_EQ(a.size(), std::size_t{64} * 36 * 3 * 5);
    EXPECT_TRUE(a == contents(dir / "one.rgb"));
    // The exponential map instead: as wide as the frame, 7 rows a doubling.
    ASSERT_EQ(run(movie() + " assemble " + quoted + " --exp-map map.png", &errors), 0) << errors;
    DecodedPng map;
    std::string reason;
    ASSERT_TRUE(decodePng(contents(dir / "map.png"), map, reason, 1 << 20)) << reason;
    EXPECT_EQ(map.width, 64);
    // With 64 columns round the circle, equal scale across and down takes 64 * ln 2 / (2 pi),
    // about 7.06 rows a doubling, rounded to 7. The three keyframes give 21 rows.
    EXPECT_EQ(map.height, 3 * 7);
}

TEST_F(MovieTool, WithoutFfmpegTheKeyframesStay)
{
    put("end.zeltrix", paramsText("-0.743643887037151", "0.13182590420533", "0.75", 200));
    std::string errors;
    // The tool is named by its path, so it starts although PATH leads nowhere, while ffmpeg cannot
    // be found. Code 3 sets this apart from the 2 given for bad input.
    EXPECT_EQ(run("env PATH=/nonexistent " + movie() + " end.zeltrix -o z.mp4 -w 32 -h 18", &errors), 3);
    EXPECT_NE(errors.find("zeltrix-movie assemble"), std::string::npos) << errors;
    // 0.75 is one doubling from 1.5, so 00001 is the last keyframe. With movie.txt beside it, the
    // folder can be assembled later, as the message says.
    EXPECT_TRUE(fs::exists(dir / "z.mp4.keyframes/keyframes/00001.png"));
    EXPECT_TRUE(fs::exists(dir / "z.mp4.keyframes/movie.txt"));
    EXPECT_FALSE(fs::exists(dir / "z.mp4"));
}

TEST_F(MovieTool, BadInputWritesNothing)
{
    put("end.zeltrix", paramsText("-0.75", "0.1", "0.01", 200));
    put("bad.zeltrix", "Zeltrix parameters 1\nkind 99\n");
    struct Case {
        const char* arguments;
        const char* message;
    };
    // The wrong inputs range from unreadable files to options out of range and a START equal to
    // END, which is no wider and so leaves nothing to zoom.
    const Case cases[] = {
        {"missing.zeltrix -o z.mp4", "cannot read missing.zeltrix"},
        {"bad.zeltrix -o z.mp4", "bad.zeltrix: line"},
        {"end.zeltrix -o z.mp4 -w 33", "even"},
        {"end.zeltrix -o z.mp4 --fps 0", "--fps"},
        {"end.zeltrix", "nothing to write"},
        {"end.zeltrix -o z.mp4 --from end.zeltrix", "no wider"},
        {"assemble nowhere -o z.mp4", "nowhere/movie.txt: missing"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(run(movie() + " " + c.arguments, &errors), 2) << c.arguments;
        EXPECT_NE(errors.find(std::string("zeltrix-movie: ")), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.arguments << ": " << errors;
        EXPECT_FALSE(fs::exists(dir / "z.mp4"));
        // The keyframe folder must be missing too: input is to be checked before anything is
        // created.
        EXPECT_FALSE(fs::exists(dir / "z.mp4.keyframes"));
    }
}

TEST_F(MovieTool, MovieTextIsReadStrictly)
{
    const ParamsRecord end = recordOf(paramsText(deepX, deepY, "1e-30", 1000));
    MovieOptions options;
    options.width = 32;
    options.height = 18;
    MoviePlan plan, back;
    std::string error;
    ASSERT_TRUE(planMovie(end, nullptr, options, plan, error)) << error;
    const std::string folder = (dir / "m").string();
    ASSERT_TRUE(writeMovieFolder(plan, folder, error)) << error;
    ASSERT_TRUE(readMoviePlan(folder, back, error)) << error;
    // Compared as text, which covers what movie.txt records; the keyframes are checked by number
    // and by the last record.
    EXPECT_EQ(movieText(back), movieText(plan));
    ASSERT_EQ(back.keyframes.size(), plan.keyframes.size());
    EXPECT_TRUE(back.keyframes.back().record == end);
    const std::string text = movieText(plan);
    // A line too many, the final line break missing, and another version in the first line, with
    // the rest unchanged.
    for (const std::string& changed : {text + "extra 1\n", text.substr(0, text.size() - 1),
                                       "Zeltrix movie 2\n" + text.substr(text.find('\n') + 1)}) {
        std::ofstream(dir / "m/movie.txt", std::ios::binary) << changed;
        EXPECT_FALSE(readMoviePlan(folder, back, error));
    }
    // The good text goes back first, so that the next refusal can only come from the keyframe
    // file.
    std::ofstream(dir / "m/movie.txt", std::ios::binary) << text;
    // A valid parameter file, but that of keyframe 2 under the name of keyframe 3; reading has to
    // compare it with the plan and not just parse it.
    std::ofstream(dir / "m/keyframes/00003.zeltrix", std::ios::binary) << writeParams(plan.keyframes[2].record);
    EXPECT_FALSE(readMoviePlan(folder, back, error));
    EXPECT_NE(error.find("00003.zeltrix: not the keyframe"), std::string::npos) << error;
}

}  // namespace
