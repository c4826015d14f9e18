// zeltrix-render: the engine without a window. Takes the viewer's options,
// renders the picture through the workers and writes it as PNG or raw cells.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "app/command_line.h"
#include "app/compile_formula.h"
#include "app/help_text.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/params_file.h"
#include "app/startup.h"
#include "base/clock.h"
#include "colour/gradient.h"
#include "formula/text_encoding.h"
#include "formula/tokenizer.h"
#include "render/deep.h"
#include "render/kinds.h"
#include "render/state.h"
#include "render/workers.h"
#include "tools/params_path.h"
#include "tools/png_writer.h"
#include "tools/stills.h"
#include "view/compose.h"

namespace {

constexpr int exitBadArguments = 2;

const char* const usage =
    "usage: zeltrix-render [options] [--formula TEXT] [--supersample N] [--png FILE] [--cells FILE]\n"
    "\n"
    "Renders a picture with the Zeltrix engine and writes it without a window.\n"
    "\n"
    "  --png FILE     the picture as the viewer shows it, 8-bit RGB PNG\n"
    "  --cells FILE   the raw cells: width x height little-endian int32,\n"
    "                 the row of the lowest imaginary part first\n"
    "  --params FILE  the values of a parameter file, or of the PNG it came with;\n"
    "                 the other options override them\n"
    "  --formula TEXT a formula f(z) to iterate, as typed into the formula window\n"
    "                 (with c: c is the pixel and z starts at 0; without: z starts\n"
    "                 at the pixel); -x, -y and -r still set the view\n"
    "  --supersample N  N x N samples a pixel of the PNG (1 to 8), averaged in\n"
    "                 linear light; not with --cells\n"
    "  --help         this text\n"
    "\n"
    "A file is written beside its name and renamed into place when everything\n"
    "succeeded, so a failure or a signal leaves the earlier file as it was; a\n"
    "symbolic link keeps pointing at the new picture; a device, a FIFO or\n"
    "/dev/stdout is written directly. --png and --cells must be two files.\n"
    "A PNG may be up to 1000000 pixels a side and 4 Gi pixels in all; it is\n"
    "drawn in bands of rows when it is larger than the viewers' pictures.\n"
    "\n"
    "Deep views: -x, -y and -r take decimal numbers of any length and exponent.\n"
    "A view finer than doubles resolve (a radius below about 1e-13 at 640 x 480)\n"
    "is drawn by perturbation: one reference orbit at the centre, computed in\n"
    "exact arithmetic first (the bar shows it), and each pixel's difference\n"
    "from it. Kinds 1 to 6 go down to a radius of 2^-65536 (about 5e-19729),\n"
    "3 and 6 with exponents 2 to 6, with at most 134217728 iterations (the\n"
    "Julia kinds 4 to 6, which keep two reference orbits, 67108864); other\n"
    "kinds, and views deeper still, are drawn from their doubles as before,\n"
    "with a warning. A deep view's PNG and parameter file hold its centre with\n"
    "every digit the picture needs.\n"
    "\n";  // then the viewer's options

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
    std::string paramsPath;
    std::string fileFormula;    // formula bytes of the parameter file
    ParamsRecord fileRecord;    // the parameter file's values
    bool typedFormula = false;  // --formula on the line
    int32_t supersample = 1;
};

// N of --supersample: a plain 1 to 8, nothing else.
bool readSupersample(const std::string& text, int32_t& samples)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + maxSupersample) return false;
    samples = text[0] - '0';
    return true;
}

// Takes out the long options; what remains is the viewer's command line.
bool takeLongOptions(int argc, char** argv, Outputs& outputs, std::vector<std::string>& rest, bool& help,
                     std::string& error)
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
        if (name == "--supersample") {
            if (!hasValue && i + 1 < argc) value = argv[++i];
            if (!readSupersample(value, outputs.supersample)) {
                error =
                    "--supersample needs a number 1 to " + std::to_string(maxSupersample) + ", not \"" + value + "\"";
                return false;
            }
            continue;
        }
        if (name == "--png") target = &outputs.pngPath;
        if (name == "--cells") target = &outputs.cellsPath;
        if (name == "--params") target = &outputs.paramsPath;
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
            outputs.hasFormula = outputs.typedFormula = true;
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

// The bar and its percentage; after it what it counts, padded to clear what
// an earlier line showed there.
void showProgress(int64_t done, int64_t total, const std::string& after = "")
{
    constexpr int barWidth = 40;
    const int filled = total > 0 ? static_cast<int>(done * barWidth / total) : barWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(barWidth, '.');
    std::fprintf(stderr, "\r[%s] %3d%%%s", bar.c_str(), total > 0 ? static_cast<int>(done * 100 / total) : 100,
                 after.c_str());
    std::fflush(stderr);
}

// Waits for the band in state; the bar counts the rows of the whole picture,
// rowsBefore of total done before this band. While a deep render computes its
// reference orbit, which comes before its first row, the bar shows that.
// A deep reference that ran out of memory while a band was drawn: its rows
// are no picture, and nothing is written.
DeepMemoryRefusal referenceRanOut;

void waitForBand(const FractalState& state, int32_t rowsBefore, int32_t total)
{
    const std::string reference = " reference orbit";
    const bool terminal = isatty(fileno(stderr)) != 0;
    bool referenceShown = false;
    uint32_t lastShown = tickCount() - 1000u;
    for (;;) {
        const int32_t rendered = publishedRows(state);
        if (terminal && (rendered == state.height || tickCount() - lastShown >= 100u)) {
            const int32_t permille = rendered == 0 ? referencePermille(state) : -1;
            if (permille >= 0) {
                showProgress(permille, 1000, reference);
                referenceShown = true;
            } else {
                showProgress(rowsBefore + rendered, total, referenceShown ? std::string(reference.size(), ' ') : "");
            }
            lastShown = tickCount();
        }
        if (rendered >= state.height) break;
        sleepOneMillisecond();
    }
    if (const DeepMemoryRefusal ranOut = referenceOutOfMemory(state); ranOut.iterations > 0) referenceRanOut = ranOut;
    const int width = 48 + (referenceShown ? static_cast<int>(reference.size()) : 0);
    if (terminal && rowsBefore + state.height >= total) std::fprintf(stderr, "\r%*s\r", width, "");
}

// A note for every word of the viewer's command line that no option read.
void noteUnusedWords(const std::string& line)
{
    for (const std::string& word : unusedWords(line))
        std::fprintf(stderr, "zeltrix-render: \"%s\" is no option with a number; ignored\n", word.c_str());
}

// The limits of the outputs asked for: --cells gives the viewers' one
// picture; a PNG alone may be any still. Empty when the size is possible.
std::string sizeProblem(const Outputs& outputs, bool wantCells)
{
    if (wantCells && outputs.supersample > 1)
        return "--cells writes the cells of one plain picture; it cannot go with --supersample " +
               std::to_string(outputs.supersample);
    if (wantCells) return windowSizeProblem(windowWidth, windowHeight);
    return stillSizeProblem(windowWidth, windowHeight, outputs.supersample);
}

// Renders the still and writes it as PNG a line at a time, with the
// parameter text; the reason when writing failed, else empty.
std::string writeStill(FractalState& state, const StillPlan& plan, std::FILE* file, const std::string& parameters)
{
    PngRows rows;
    std::string reason;
    if (!rows.begin(file, plan.width, plan.height, reason, parameters))
        return reason.empty() ? "libpng failed" : reason;
    const BandWait wait = [&](const FractalState& band, int32_t before) {
        waitForBand(band, before, plan.sampleHeight);
    };
    const LineSink line = [&](const uint32_t* pixels) { return rows.line(pixels, reason); };
    if (!renderStill(state, plan, wait, line) || !rows.finish(reason)) return reason.empty() ? "libpng failed" : reason;
    return {};
}

// Converted a slice at a time, so that no second picture-sized buffer is
// needed; empty when written, else the system's reason.
std::string writeCells(std::FILE* file, const RenderJob& job)
{
    const std::size_t count = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
    constexpr std::size_t slice = 16384;
    std::vector<unsigned char> bytes(slice * 4);
    for (std::size_t start = 0; start < count; start += slice) {
        const std::size_t n = count - start < slice ? count - start : slice;
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint32_t>(job.cells[start + i]);
            bytes[i * 4 + 0] = static_cast<unsigned char>(v);
            bytes[i * 4 + 1] = static_cast<unsigned char>(v >> 8);
            bytes[i * 4 + 2] = static_cast<unsigned char>(v >> 16);
            bytes[i * 4 + 3] = static_cast<unsigned char>(v >> 24);
        }
        errno = 0;
        if (std::fwrite(bytes.data(), 1, n * 4, file) != n * 4) return std::strerror(errno != 0 ? errno : EIO);
    }
    return {};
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
        if (startRender(state) != 0) throw std::bad_alloc();  // reported by main
    }
    return true;
}

// --params FILE: its values become options in front of the line's own, so
// that the line's options override them as a later option overrides an
// earlier one. Its formula is drawn when the kind, after the line, is 8 or 9
// and no --formula is given.
bool takeParamsFile(Outputs& outputs, std::string& line, std::string& error)
{
    ParamsRecord& record = outputs.fileRecord;
    ParamsProblem problem;
    if (!readParamsAt(outputs.paramsPath, record, problem, error)) return false;
    line = paramsAsOptions(record) + (line.empty() ? "" : " " + line);
    outputs.fileFormula = record.formula;
    const int32_t preset = paletteChoice;  // pass 2 writes it; only the kind is wanted here
    FractalState scan;
    scanPass2(line, scan);
    paletteChoice = preset;
    const FractalKind* kind = fractalKind(scan.params.type);
    if (!outputs.hasFormula && !record.formula.empty() && kind != nullptr && kind->usesFormula) {
        outputs.formula = utf8FromFormulaText(record.formula);
        outputs.hasFormula = true;
    }
    return true;
}

// Whether the value a view fails on is the typed line's own (typed: the
// line without the parameter file's values); else it is the file's.
bool typedOnTheLine(ViewProblem::Fault fault, const std::string& typed, bool typedFormula, FractalType drawn)
{
    const int32_t preset = paletteChoice;  // pass 2 writes it
    FractalState a, b;                     // a value both scans leave apart is not on the line
    a.params.type = static_cast<FractalType>(-1);
    b.params.type = static_cast<FractalType>(-2);
    b.params.exponent = a.params.exponent + 1;
    b.params.maxIterations = a.params.maxIterations + 1;
    scanPass2(typed, a);
    scanPass2(typed, b);
    paletteChoice = preset;
    switch (fault) {
    case ViewProblem::Fault::Radius: return !scanViewTexts(typed).radius.empty();
    case ViewProblem::Fault::Kind: {
        const FractalKind* kind = fractalKind(drawn);
        const bool power = kind != nullptr && kind->usesExponent;
        return typedFormula || a.params.type == b.params.type || (power && a.params.exponent == b.params.exponent);
    }
    case ViewProblem::Fault::Iterations: return a.params.maxIterations == b.params.maxIterations;
    case ViewProblem::Fault::None: break;
    }
    return true;
}

// Why the view drawn cannot be shown in a picture of width x height: the
// line's values, a formula's kind and view where one is drawn. Empty when
// it can.
ViewProblem drawnViewProblem(const std::string& line, const Outputs& outputs, int32_t width, int32_t height,
                             FractalType& kind, const ViewWords& words = {})
{
    const int32_t preset = paletteChoice;  // pass 2 writes it
    FractalState scan;
    // initState's values, without a picture; a formula's own view.
    scan.centreX = outputs.hasFormula ? 0.0 : -0.7;
    scan.radius = 1.5;
    scan.params.type = MandelbrotSmooth;
    scan.params.maxIterations = 256;
    scanPass2(line, scan);
    paletteChoice = preset;
    limitStateOptions(scan, outputs.hasFormula);
    if (outputs.hasFormula) {
        TokenList tokens;
        tokenizeFormula(formulaTextFromUtf8(outputs.formula), tokens);
        const bool withC =
            std::any_of(tokens.begin(), tokens.end(), [](const FormulaToken& token) { return token.kind == 'c'; });
        scan.params.type = withC ? FormulaWithC : FormulaOfZ;
    }
    kind = scan.params.type;
    std::shared_ptr<const DeepView> deep;
    return deepViewOfTexts(scan, scanViewTexts(line), width, height, deep, words);
}

// The view of a parameter file stays, even where a kind of the line would
// start from its initial view (createFractalState's rule for -0.7, 0, 1.5).
void keepViewOfTheLine(FractalState& state, const std::string& line)
{
    if (state.deepView) return;  // no kind starts from a view that deep
    FractalState given;
    scanPass2(line, given);
    if (given.centreX == state.centreX && given.centreY == state.centreY && given.radius == state.radius) return;
    state.centreX = given.centreX;
    state.centreY = given.centreY;
    state.radius = given.radius;
    if (startRender(state) != 0) throw std::bad_alloc();  // reported by main
}

// The parameters of the picture drawn, for the PNG's text chunk.
std::string parametersOfPicture(const FractalState& state, const Outputs& outputs)
{
    return writeParams(state, initialPreset(),
                       outputs.hasFormula ? formulaTextFromUtf8(outputs.formula) : outputs.fileFormula);
}

// The message for a deep view whose reference orbit found no memory.
std::string referenceProblem(const DeepMemoryRefusal& refused)
{
    return "not enough memory for the reference orbit of " + std::to_string(refused.iterations) + " iterations (" +
           std::to_string(std::max<int64_t>((refused.bytes + (1 << 19)) >> 20, 1)) + " MiB)";
}

// What did not fit: a deep view's reference orbit, or the picture.
std::string outOfMemoryProblem()
{
    const DeepMemoryRefusal refused = takeDeepMemoryRefusal();
    if (refused.iterations <= 0) return memoryProblem(windowWidth, windowHeight);
    return referenceProblem(refused);
}

// Every message of a failure, each on its own line.
int failAll(const std::vector<std::string>& errors)
{
    for (const std::string& error : errors) fail(error);
    return exitBadArguments;
}

int render(int argc, char** argv)
{
    Outputs outputs;
    std::vector<std::string> rest;
    bool help = false;
    std::string error;
    if (!takeLongOptions(argc, argv, outputs, rest, help, error)) return fail(error);
    if (help) {
        std::fputs(usage, stdout);
        std::fputs(viewerOptionsHelp(true).c_str(), stdout);
        return 0;
    }
    if (outputs.pngPath.empty() && outputs.cellsPath.empty())
        return fail("nothing to write: give --png FILE or --cells FILE (see --help)");

    std::vector<const char*> words{"zeltrix-render"};
    for (const std::string& word : rest) words.push_back(word.c_str());
    std::string line = commandLineFromArguments(static_cast<int>(words.size()), words.data());
    const std::string typed = line;
    if (!outputs.paramsPath.empty() && !takeParamsFile(outputs, line, error)) return fail(error);

    noteUnusedWords(line);
    for (const std::string& note : startUpPass1(line).notes) std::fprintf(stderr, "zeltrix-render: %s\n", note.c_str());
    if (const std::string problem = sizeProblem(outputs, !outputs.cellsPath.empty()); !problem.empty())
        return fail(problem);
    // The engine's state holds the sample picture, or a band of it.
    const StillPlan plan = planStill(windowWidth, windowHeight, outputs.supersample);
    // A view that no deep view shows is drawn from its doubles when the line
    // asks for it; a parameter file that holds one is refused, as the viewer
    // refuses it.
    FractalType drawnKind = Blank;
    const ViewProblem viewProblem = drawnViewProblem(line, outputs, plan.sampleWidth, plan.sampleHeight, drawnKind);
    if (!viewProblem.empty() && !outputs.paramsPath.empty() &&
        !typedOnTheLine(viewProblem.fault, typed, outputs.typedFormula, drawnKind)) {
        const ViewProblem inFileWords =
            drawnViewProblem(line, outputs, plan.sampleWidth, plan.sampleHeight, drawnKind, paramsViewWords);
        return fail(outputs.paramsPath + ": " + paramsProblemOfView(inFileWords, outputs.fileRecord).english);
    }
    windowWidth = plan.sampleWidth;
    windowHeight = plan.bandRows;

    // No file is touched before every input has been checked: the outputs are
    // looked at here, the formula is compiled below, the files come last.
    OutputFile png, cells;
    const bool wantPng = !outputs.pngPath.empty(), wantCells = !outputs.cellsPath.empty();
    std::vector<std::string> errors;
    if (wantPng && !png.inspect(outputs.pngPath, error)) errors.push_back(error);
    if (wantCells && !cells.inspect(outputs.cellsPath, error)) errors.push_back(error);
    if (!errors.empty()) return failAll(errors);
    if (wantPng && wantCells && png.sameFileAs(cells))
        return fail("--png " + outputs.pngPath + " and --cells " + outputs.cellsPath +
                    " are the same file; give two different files");

    OptionAdjustments adjustments;
    {
        // The workers start with the termination signals held, so that only
        // this thread runs their handlers.
        const SignalsHeld held;
        adjustments = createFractalState(line, outputs.hasFormula, plan.sampleHeight);
    }
    for (const std::string& note : adjustments.notes) std::fprintf(stderr, "zeltrix-render: %s\n", note.c_str());
    if (adjustments.outOfMemory) return fail(outOfMemoryProblem());
    // A view too fine for doubles that no deep view can show is drawn from
    // the doubles as read, as it always was, but not without a word.
    if (!viewProblem.empty())
        std::fprintf(stderr, "zeltrix-render: %s; drawn from the doubles as read\n", viewProblem.english.c_str());
    FractalState& state = *fractalState;
    if (outputs.hasFormula && !installFormula(state, outputs.formula, line)) {
        destroyFractalState();
        return exitBadArguments;
    }
    if (!outputs.paramsPath.empty() && !outputs.hasFormula) keepViewOfTheLine(state, line);
    loadPalette(initialPreset(), state);
    // A picture of the viewers' size is composed as their frame buffer; a
    // still in bands or of samples goes to the PNG a line at a time.
    const bool asFrame = plan.onePiece() && plan.samples == 1;
    std::vector<uint32_t> frameBuffer(
        asFrame ? static_cast<std::size_t>(windowWidth) * static_cast<std::size_t>(windowHeight) : 0, 0u);

    // Created now, so that a folder that is missing or closed is known before
    // the render; each failure is reported.
    if (wantPng && !png.open(error)) errors.push_back(error);
    if (wantCells && !cells.open(error)) errors.push_back(error);
    if (!errors.empty()) {
        png.discard();
        cells.discard();
        destroyFractalState();
        return failAll(errors);
    }

    if (asFrame) {
        waitForBand(state, 0, state.height);
        composeFrame(state, frameBuffer.data());
    }
    if (wantPng && asFrame) {
        std::string reason;
        if (!writePng(png.stream(), windowWidth, windowHeight, frameBuffer.data(), reason,
                      parametersOfPicture(state, outputs)) &&
            reason.empty())
            reason = "libpng failed";
        if (!png.close(reason, error)) errors.push_back(error);
    }
    if (wantPng && !asFrame &&
        !png.close(writeStill(state, plan, png.stream(), parametersOfPicture(state, outputs)), error))
        errors.push_back(error);
    if (wantCells && !cells.close(writeCells(cells.stream(), *state.currentJob), error)) errors.push_back(error);
    if (referenceRanOut.iterations > 0) errors.push_back(referenceProblem(referenceRanOut));
    if (errors.empty()) {
        // Only when every output was written do they replace the earlier files.
        const SignalsHeld held;
        if (wantPng && !png.commit(error)) errors.push_back(error);
        if (wantCells && !cells.commit(error)) errors.push_back(error);
    }
    png.discard();
    cells.discard();
    destroyFractalState();
    frameBuffer.clear();
    return errors.empty() ? 0 : failAll(errors);
}

}  // namespace

int main(int argc, char** argv)
{
    prepareOutputFiles();
    try {
        return render(argc, argv);
    } catch (const std::bad_alloc&) {
        // The temporary files went with the unwinding; the workers may still
        // run, so the program ends without shutting them down.
        fail(outOfMemoryProblem());
        std::_Exit(exitBadArguments);
    }
}
