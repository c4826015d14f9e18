// The command-line scanner on any text: both passes into a fresh state (no
// jobs, no workers) and the start-up limits, with the number conversions
// checked against the C library's.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/options.h"
#include "app/startup.h"
#include "colour/gradient.h"
#include "render/state.h"
#include "render/workers.h"
#include "require.h"

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// strtod and strtof also read hexadecimal numbers, "inf" and "nan", which
// "%lf" of the command line does not; only decimal spans are compared.
bool decimalOnly(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (std::strchr(" \t\n\v\f\r+-.0123456789eE", text[i]) == nullptr) return false;
    return true;
}

template <typename Real, typename Scan, typename Reference>
void compareReal(const char* text, Scan scan, Reference reference)
{
    Real ours = 99;
    const std::size_t used = scan(text, ours);
    char* end = nullptr;
    const Real theirs = reference(text, &end);
    const auto theirsUsed = static_cast<std::size_t>(end - text);
    if (!decimalOnly(text, theirsUsed)) return;
    require(used == theirsUsed);
    require(used == 0 ? ours == 99 : sameBits(ours, theirs));
}

void compareInt(const char* text)
{
    int32_t ours = 99;
    const std::size_t used = scanInt(text, ours);
    char* end = nullptr;
    errno = 0;
    const long long theirs = std::strtoll(text, &end, 10);
    require(used == static_cast<std::size_t>(end - text));
    if (used == 0) {
        require(ours == 99);
        return;
    }
    const long long clamped = theirs < INT32_MIN ? INT32_MIN : theirs > INT32_MAX ? INT32_MAX : theirs;
    require(ours == clamped);
}

struct Shell {
    int32_t width, height, renderFps, zoomFps, workers, paletteChoice;
    bool operator==(const Shell&) const = default;
};

Shell shell()
{
    return {windowWidth, windowHeight, renderFps, zoomFps, workerCount, paletteChoice};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string line = trimCommandLine(std::string(reinterpret_cast<const char*>(data), size));

    // Pass 1 and its limits touch the shell variables only.
    resetStartOptions();
    FractalState state;
    const double centreBefore = state.centreX;
    startUpPass1(line);
    require(renderFps > 0);
    require(workerCount >= 0 && workerCount <= maxWorkerCount);
    const bool sizeFits = windowSizeProblem(windowWidth, windowHeight).empty();
    require(sizeFits == (windowWidth >= 1 && windowHeight >= 1 && windowWidth <= maxWindowSide &&
                         windowHeight <= maxWindowSide && int64_t{windowWidth} * windowHeight <= maxWindowPixels));
    require(state.centreX == centreBefore);

    // Pass 2 writes the state and paletteChoice, never the other shell values.
    const Shell afterPass1 = shell();
    scanPass2(line, state);
    limitStateOptions(state);
    Shell expected = afterPass1;
    expected.paletteChoice = paletteChoice;
    require(shell() == expected);
    require(state.params.type >= Blank && state.params.type <= Newton);
    require(state.zoomAnimationMode >= NoZoomAnimation && state.zoomAnimationMode <= DynamicZoomAnimation);
    const int32_t preset = initialPreset();
    require(preset >= 0 && preset < presetCount);
    require(state.currentJob == nullptr && state.threads.empty());

    // A later option overrides whatever came before it.
    FractalState later;
    scanPass2(line + " -i 7 -x -0.5 -m 2", later);
    require(later.params.maxIterations == 7 && later.centreX == -0.5 && later.intensity == 2.0f);

    // The conversions behind %d, %lf and %f, from every position of the line.
    for (std::size_t at = 0; at < line.size() && at < 512; ++at) {
        const char* text = line.c_str() + at;
        compareInt(text);
        compareReal<double>(text, scanDouble, [](const char* t, char** e) { return std::strtod(t, e); });
        compareReal<float>(text, scanFloat, [](const char* t, char** e) { return std::strtof(t, e); });
    }
    resetStartOptions();
    return 0;
}
