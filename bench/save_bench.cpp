// "Bild speichern…" of the start-up view: the file's size and the time of
// encoding and writing it (the work that runs off the main loop), medians
// of a few runs. --short: a small picture, once (the benchmark still runs).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/output_file.h"
#include "app/png_encode.h"
#include "app/startup.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

// Takes a copy, so the caller's order survives the sort. The list must not be empty; seven values
// give the one at index 3, an even count the upper of the middle two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const bool brief = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int32_t width = brief ? 160 : 2560, height = brief ? 120 : 1920;
    const int runs = brief ? 1 : 7;
    createFractalState("");
    FractalState& shown = *fractalState;
    loadPalette(initialPreset(), shown);
    // A second state at the picture's size; the view, parameters and colours are copied from the
    // shown one before startRender uses them.
    FractalState s(width, height, shown.threadCount);
    if (initState(s) != 0) return 1;
    s.centreX = shown.centreX;
    s.centreY = shown.centreY;
    s.radius = shown.radius;
    s.params = shown.params;
    s.gradient = shown.gradient;
    s.intensity = shown.intensity;
    s.colourOffset = shown.colourOffset;
    // With no zoom animation, composeFrame maps the finished cells instead of drawing a frame of a
    // glide.
    s.zoomAnimationMode = NoZoomAnimation;
    if (startRender(s) != 0) return 1;
    while (publishedRows(s) < s.height) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<uint32_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    composeFrame(s, frame.data());
    // The frame holds its own pixels, so the state can be shut down before the timing begins.
    shutdownState(s);
    std::vector<uint32_t> pixels(frame.size());
    // Composed rows run bottom-up and the encoder gets the top row first: at height 1920, output
    // row 0 is frame row 1919.
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(frame.data() + static_cast<std::size_t>(height - 1 - y) * width, width,
                    pixels.data() + static_cast<std::size_t>(y) * width);
    const std::string path = (std::filesystem::temp_directory_path() / "zeltrix-save-bench.png").string();
    std::vector<double> encode, write;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::string file = encodePng(pixels.data(), width, height, "Zeltrix parameters 1\n");
        // This one reading ends the encoding time and starts the writing time.
        const auto encoded = std::chrono::steady_clock::now();
        std::string why;
        if (!writeWholeFile(path, file, why)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
        const auto written = std::chrono::steady_clock::now();
        bytes = file.size();
        encode.push_back(std::chrono::duration<double, std::milli>(encoded - start).count());
        write.push_back(std::chrono::duration<double, std::milli>(written - encoded).count());
    }
    std::filesystem::remove(path);
    // Raw size is three bytes a pixel, 14745600 for 2560 x 1920; the leading 3.0 keeps the product
    // in floating point.
    std::printf("%d x %d: %zu bytes (%.1f %% of the raw pixels); encoding %.1f ms, writing %.1f ms (medians of %d)\n",
                width, height, bytes, 100.0 * static_cast<double>(bytes) / (3.0 * width * height), median(encode),
                median(write), runs);
    // Ends the state that shown refers to, so it comes after the last use.
    destroyFractalState();
    return 0;
}
