// zeltrix-render: the engine without a window. Takes the viewer's options,
// renders the picture through the workers and writes it as PNG or raw cells.

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "app/clock.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "app/state.h"
#include "colour/compose.h"
#include "colour/gradient.h"
#include "formula/compile.h"
#include "formula/text_encoding.h"
#include "render/workers.h"
#include "tools/png_writer.h"

namespace {

constexpr int exitBadArguments = 2;

const char* const usage =
    "usage: zeltrix-render [options] [--formula TEXT] [--png FILE] [--cells FILE]\n"
    "\n"
    "Renders a picture with the Zeltrix engine and writes it without a window.\n"
    "\n"
    "  --png FILE     the picture as the viewer shows it, 8-bit RGB PNG\n"
    "  --cells FILE   the raw cells: width x height little-endian int32,\n"
    "                 the row of the lowest imaginary part first\n"
    "  --formula TEXT a formula f(z) to iterate, as typed into the formula window\n"
    "                 (with c: c is the pixel and z starts at 0; without: z starts\n"
    "                 at the pixel); -x, -y and -r still set the view\n"
    "  --help         this text\n"
    "\n"
    "The viewer's options, each a word and a number:\n"
    "  -w %d -h %d          picture size (640 x 480)\n"
    "  -rfps %d -zfps %d    frame rates (30, 30; unused here)\n"
    "  -n %d                render workers (0: one per hardware thread)\n"
    "  -f %d, -t %d         fractal kind 0 to 7 (2): 0 blank, 1 Mandelbrot,\n"
    "                       2 smooth Mandelbrot, 3 Mandelbrot power, 4 Julia,\n"
    "                       5 smooth Julia, 6 Julia power, 7 Newton;\n"
    "                       --formula draws kind 8 (with c) or 9\n"
    "  -e %d                exponent of kinds 3 and 6 (0)\n"
    "  -sx %lf -sy %lf      Julia constant (0, 0)\n"
    "  -i %d                iteration limit (256)\n"
    "  -b %lf               escape limit on |z|^2 (4.0)\n"
    "  -p %d                periodicity test, 0 off (1)\n"
    "  -x %lf -y %lf        view centre (-0.7, 0 or the kind's own)\n"
    "  -r %lf               half the view's height (1.5)\n"
    "  -c %d                colour preset 0 to 6 (0)\n"
    "  -m %f                colour intensity (1.0)\n"
    "  -a %d                colour cycling step (8; unused here)\n"
    "  -z %d                zoom animation mode 0 to 2 (1; unused here)\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "zeltrix-render: %s\n", message.c_str());
    return exitBadArguments;
}

struct Outputs {
    std::string pngPath;
    std::string cellsPath;
    std::string formula;
    bool hasFormula = false;
};

// Takes out the long options; what remains is the viewer's command line.
bool takeLongOptions(int argc, char** argv, Outputs& outputs, std::vector<std::string>& rest,
                     bool& help, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0) {
            rest.push_back(argument);
            continue;
        }
        if (argument == "--help") {
            help = true;
            continue;
        }
        std::string* target = nullptr;
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        if (name == "--png") target = &outputs.pngPath;
        if (name == "--cells") target = &outputs.cellsPath;
        if (name == "--formula") {
            // The formula may be empty or blank, which compiling then refuses.
            if (!hasValue) {
                if (i + 1 >= argc) {
                    error = "--formula needs a formula";
                    return false;
                }
                value = argv[++i];
            }
            outputs.formula = value;
            outputs.hasFormula = true;
            continue;
        }
        if (target == nullptr) {
            error = "unknown option " + argument + " (see --help)";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = name + " needs a file name";
                return false;
            }
            value = argv[++i];
        }
        if (value.empty()) {
            error = name + " needs a file name";
            return false;
        }
        *target = value;
    }
    return true;
}

void showProgress(int32_t done, int32_t total)
{
    constexpr int barWidth = 40;
    const int filled = total > 0 ? static_cast<int>(static_cast<int64_t>(done) * barWidth / total) : barWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(barWidth, '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(),
                 total > 0 ? static_cast<int>(static_cast<int64_t>(done) * 100 / total) : 100);
    std::fflush(stderr);
}

void waitForPicture(const FractalState& state)
{
    const bool terminal = isatty(fileno(stderr)) != 0;
    uint32_t lastShown = tickCount() - 1000u;
    for (;;) {
        const int32_t rendered = state.rowsRendered.load(std::memory_order_acquire);
        if (terminal && (rendered == state.height || tickCount() - lastShown >= 100u)) {
            showProgress(rendered, state.height);
            lastShown = tickCount();
        }
        if (rendered >= state.height) break;
        sleepOneMillisecond();
    }
    if (terminal) std::fprintf(stderr, "\r%*s\r", 48, "");
}

bool writeCells(std::FILE* file, const RenderJob& job)
{
    const std::size_t count = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
    std::vector<unsigned char> bytes(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint32_t>(job.cells[i]);
        bytes[i * 4 + 0] = static_cast<unsigned char>(v);
        bytes[i * 4 + 1] = static_cast<unsigned char>(v >> 8);
        bytes[i * 4 + 2] = static_cast<unsigned char>(v >> 16);
        bytes[i * 4 + 3] = static_cast<unsigned char>(v >> 24);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

std::FILE* openOutput(const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) error = "cannot write " + path + ": " + std::strerror(errno);
    return file;
}

bool finishOutput(std::FILE* file, bool written, const std::string& path, std::string& error)
{
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    if (error.empty()) error = "cannot write " + path;
    std::remove(path.c_str());  // no truncated picture left behind
    return false;
}

// Compiles the formula as the formula window does; a view given on the
// command line then replaces the formula's initial view.
bool installFormula(FractalState& state, const std::string& formula, const std::string& line)
{
    const MessageSink toStderr = [](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "zeltrix-render: %s: %s\n", caption.c_str(), text.c_str());
    };
    if (!compileFormula(state, formulaTextFromUtf8(formula), toStderr)) return false;
    FractalState given;  // which of -x, -y, -r the line holds
    const double unset = std::numeric_limits<double>::quiet_NaN();
    given.centreX = given.centreY = given.radius = unset;
    scanPass2(line, given);
    if (!std::isnan(given.centreX) || !std::isnan(given.centreY) || !std::isnan(given.radius)) {
        if (!std::isnan(given.centreX)) state.centreX = given.centreX;
        if (!std::isnan(given.centreY)) state.centreY = given.centreY;
        if (!std::isnan(given.radius)) state.radius = given.radius;
        startRender(state);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Outputs outputs;
    std::vector<std::string> rest;
    bool help = false;
    std::string error;
    if (!takeLongOptions(argc, argv, outputs, rest, help, error)) return fail(error);
    if (help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (outputs.pngPath.empty() && outputs.cellsPath.empty())
        return fail("nothing to write: give --png FILE or --cells FILE (see --help)");

    std::vector<const char*> words{"zeltrix-render"};
    for (const std::string& word : rest) words.push_back(word.c_str());
    const std::string line = commandLineFromArguments(static_cast<int>(words.size()), words.data());

    for (const std::string& note : startUpPass1(line).notes)
        std::fprintf(stderr, "zeltrix-render: %s\n", note.c_str());
    if (const std::string problem = windowSizeProblem(windowWidth, windowHeight); !problem.empty())
        return fail(problem);

    // Open the files before the render, so a bad path is known at once.
    std::FILE* pngFile = nullptr;
    std::FILE* cellsFile = nullptr;
    if (!outputs.pngPath.empty() && (pngFile = openOutput(outputs.pngPath, error)) == nullptr)
        return fail(error);
    if (!outputs.cellsPath.empty() && (cellsFile = openOutput(outputs.cellsPath, error)) == nullptr) {
        if (pngFile != nullptr) finishOutput(pngFile, false, outputs.pngPath, error);
        return fail(error);
    }

    for (const std::string& note : startUpState(line, outputs.hasFormula).notes)
        std::fprintf(stderr, "zeltrix-render: %s\n", note.c_str());
    FractalState& state = *fractalState;
    if (outputs.hasFormula && !installFormula(state, outputs.formula, line)) {
        shutDownState();
        if (pngFile != nullptr) finishOutput(pngFile, false, outputs.pngPath, error);
        if (cellsFile != nullptr) finishOutput(cellsFile, false, outputs.cellsPath, error);
        return exitBadArguments;
    }
    loadPalette(initialPreset(), state);
    frameBuffer.assign(static_cast<std::size_t>(windowWidth) * static_cast<std::size_t>(windowHeight), 0u);

    waitForPicture(state);
    composeFrame();

    bool ok = true;
    if (pngFile != nullptr) {
        std::string pngError;
        const bool written = writePng(pngFile, windowWidth, windowHeight, frameBuffer.data(), pngError);
        if (!written) error = "cannot write " + outputs.pngPath + ": " + pngError;
        ok = finishOutput(pngFile, written, outputs.pngPath, error) && ok;
    }
    if (cellsFile != nullptr) {
        const bool written = writeCells(cellsFile, *state.currentJob);
        ok = finishOutput(cellsFile, written, outputs.cellsPath, error) && ok;
    }
    shutDownState();
    frameBuffer.clear();
    if (!ok) return fail(error);
    return 0;
}
