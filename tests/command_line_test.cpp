/*
 * Checks how a command line becomes settings: the two scanning passes, the number readers, the
 * joining and trimming of arguments, the words no option read, and the deep views made from the
 * raw number texts. Most tests loop over a table of texts and expected results, with SCOPED_TRACE
 * naming the failing entry. The scans write partly to globals (window size, frame rates, palette)
 * and partly to a FractalState, so a test that scans has to call resetStartOptions, or its values
 * leak into the next case.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "base/big_real.h"
#include "render/deep_view.h"
#include "render/state.h"

namespace {

// Every target the two passes can write, read back as doubles (int32 and
// float values convert exactly).
enum Field {
    // The enumerators index a Snapshot, so their order must be that of the values snapshot()
    // returns; otherwise a case would check the wrong target.
    Width,
    Height,
    RenderFps,
    ZoomFps,
    Type,
    Exponent,
    SeedX,
    SeedY,
    MaxIterations,
    Bailout,
    Periodicity,
    CentreX,
    CentreY,
    Radius,
    Palette,
    Intensity,
    CycleStep,
    ZoomMode,
    // Stays last: counting from 0, it equals the number of fields and sizes the array.
    FieldCount
};

using Snapshot = std::array<double, FieldCount>;

// Two snapshots compare element by element with ==, so a NaN in a field would make a snapshot
// differ even from itself.
Snapshot snapshot(const FractalState& s)
{
    // The cast is spelled out because a braced list refuses the narrowing from an integer or enum
    // variable to double.
    const auto d = [](auto v) { return static_cast<double>(v); };
    return {d(windowWidth),
            d(windowHeight),
            d(renderFps),
            d(zoomFps),
            d(s.params.type),
            d(s.params.exponent),
            s.params.seedX,
            s.params.seedY,
            d(s.params.maxIterations),
            s.params.bailout,
            d(s.params.periodicityCheck),
            s.centreX,
            s.centreY,
            s.radius,
            d(paletteChoice),
            d(s.intensity),
            d(s.cycleStep),
            d(s.zoomAnimationMode)};
}

// Gives each test a state full of sentinels and a snapshot of it taken before any scan. A test
// then words its expectation as that baseline with some fields replaced.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // The globals outlive the fixture, while the state is made anew for each test.
    void TearDown() override { resetStartOptions(); }

    // Also called inside the tests' loops, so that what one case writes cannot reach the next.
    void reset()
    {
        // The window size and frame rates get no sentinels; the values they have after this call
        // go into the baseline.
        resetStartOptions();
        // Sentinels that no case below writes by accident.
        state->params.type = static_cast<FractalType>(-11);
        state->params.exponent = -12;
        state->params.seedX = -13.0;
        state->params.seedY = -14.0;
        state->params.maxIterations = -15;
        state->params.bailout = -16.0;
        state->params.periodicityCheck = -17;
        state->centreX = -18.0;
        state->centreY = -19.0;
        state->radius = -20.0;
        paletteChoice = -21;
        state->intensity = -22.0f;
        state->cycleStep = -23;
        state->zoomAnimationMode = -24;
        // These two are outside the snapshot because no option targets them. They are checked on
        // their own, to catch a write that hits the wrong member.
        state->width = 123;
        state->colourOffset = 456;
        // Taken last, so that it holds the sentinels set above.
        baseline = snapshot(*state);
    }

    std::unique_ptr<FractalState> state = std::make_unique<FractalState>();
    Snapshot baseline{};
};

struct OptionCase {
    // Holds a single option with its number, so that exactly one field should change.
    const char* line;
    // The pass, 1 or 2, that should take the option.
    int pass;
    Field field;
    // Compared exactly, so a float target needs a value that binary holds: 2.5 works for -m, while
    // 0.1 read as a float and widened would not equal the double 0.1.
    double expected;
};

// There are 19 lines for 18 fields, because -f and -t both write Type.
const OptionCase optionCases[] = {
    {"-w 800", 1, Width, 800},      {"-h 600", 1, Height, 600},
    {"-rfps 60", 1, RenderFps, 60}, {"-zfps 50", 1, ZoomFps, 50},
    {"-f 7", 2, Type, 7},           {"-t 4", 2, Type, 4},
    {"-e 5", 2, Exponent, 5},       {"-sx 0.25", 2, SeedX, 0.25},
    {"-sy -0.75", 2, SeedY, -0.75}, {"-i 1000", 2, MaxIterations, 1000},
    {"-b 16", 2, Bailout, 16.0},    {"-p 0", 2, Periodicity, 0},
    {"-x -0.5", 2, CentreX, -0.5},  {"-y 0.125", 2, CentreY, 0.125},
    {"-r 3e-5", 2, Radius, 3e-5},   {"-c 3", 2, Palette, 3},
    {"-m 2.5", 2, Intensity, 2.5},  {"-a 12", 2, CycleStep, 12},
    {"-z 2", 2, ZoomMode, 2},
};

// Runs the wrong pass first, on the untouched baseline, and then the right one: "-w 800" must
// change nothing in scanPass2 and only Width in scanPass1.
TEST_F(CommandLineTest, EachOptionSetsOnlyItsTargetInItsOwnPass)
{
    for (const OptionCase& c : optionCases) {
        SCOPED_TRACE(c.line);
        reset();
        // The other pass ignores the option.
        if (c.pass == 1)
            scanPass2(c.line, *state);
        else
            scanPass1(c.line);
        EXPECT_EQ(snapshot(*state), baseline);

        if (c.pass == 1)
            scanPass1(c.line);
        else
            scanPass2(c.line, *state);
        // Starting from the whole baseline makes the comparison also prove the other 17 fields
        // untouched.
        Snapshot expected = baseline;
        expected[c.field] = c.expected;
        EXPECT_EQ(snapshot(*state), expected);
        EXPECT_EQ(state->width, 123);
        EXPECT_EQ(state->colourOffset, 456);
    }
}

struct LineCase {
    const char* line;
    // The fields the line should write, with their final values; an empty list means that the line
    // changes nothing.
    std::vector<std::pair<Field, double>> changes;
};

// An option is looked for at the start of the line and after a blank. In "-i -b 8" the -i finds no
// number at "-b", and -b is still read at its own position. In "-sy 0x" the number is the 0 before
// the x.
const LineCase lineCases[] = {
    // White space between word and number: none, one, several, other kinds.
    {"-i500", {{MaxIterations, 500}}},
    {"-i 500", {{MaxIterations, 500}}},
    {"-i    500", {{MaxIterations, 500}}},
    {"-i\t500", {{MaxIterations, 500}}},
    {"-i\n\v\f\r 500", {{MaxIterations, 500}}},
    // A tab does not start a scan position.
    {"-w 800\t-h 600", {{Width, 800}}},
    {"-w 800 -h 600", {{Width, 800}, {Height, 600}}},
    // -f and -t share a target: the later one wins.
    {"-f 7 -i 5 -t 1", {{Type, 1}, {MaxIterations, 5}}},
    {"-t 1 -f 7", {{Type, 7}}},
    {"-i 100 -x 2 -i 200", {{MaxIterations, 200}, {CentreX, 2}}},
    // The number ends at the first character that cannot continue it.
    {"-i 12x", {{MaxIterations, 12}}},
    {"-i 12.9", {{MaxIterations, 12}}},
    {"-x 1,5", {{CentreX, 1}}},
    // Text that matches no option, wrong case, or not at a scan position.
    {"hello -q 5 --i 6 -I 7 x-i 8 -iX9", {}},
    {"-i5-b8", {{MaxIterations, 5}}},
    // An option without a readable number leaves its target untouched.
    {"-i -b 8", {{Bailout, 8}}},
    {"-x . -y e5 -r inf -sx nan -sy 0x", {{SeedY, 0}}},
    {"-i", {}},
    // Longer words of pass 1 are not read as the shorter words of pass 2.
    {"-rfps 60 -zfps 20", {{RenderFps, 60}, {ZoomFps, 20}}},
    // Signs.
    {"-x +2 -y -.5 -e -3 -a +4", {{CentreX, 2}, {CentreY, -0.5}, {Exponent, -3}, {CycleStep, 4}}},
    {"-e - 3 -a +-4", {}},
    // A blank before the first option is just one more scan position.
    {"  -i 5", {{MaxIterations, 5}}},
};

// Both passes run over each line, as a line may hold options of either.
TEST_F(CommandLineTest, ScanningLines)
{
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.line);
        reset();
        scanPass1(c.line);
        scanPass2(c.line, *state);
        Snapshot expected = baseline;
        // A field that is not listed keeps its baseline value, so an option read where it should
        // be ignored shows up as a difference.
        for (const auto& [field, value] : c.changes) expected[field] = value;
        EXPECT_EQ(snapshot(*state), expected);
    }
}

// The C library's strtod takes its decimal point from the locale: under a German one "1.5" would
// end at the point and give 1. Here 1.5 must stay 1.5, and "2,5" must end at the comma and give 2.
TEST_F(CommandLineTest, DecimalPointIsIndependentOfTheLocale)
{
    const char* locale = nullptr;
    // Systems spell locale names differently. For a name that is not installed, setlocale returns
    // null and leaves the locale as it was.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
        locale = std::setlocale(LC_ALL, name);
        if (locale != nullptr) break;
    }
    // Under the C locale the checks would pass without proving anything, so the test reports
    // itself as skipped.
    if (locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    scanPass2("-x 1.5 -y 2,5 -m 0.25", *state);
    // The locale belongs to the whole process and has to be put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(state->centreX, 1.5);
    EXPECT_EQ(state->centreY, 2.0);
    EXPECT_EQ(state->intensity, 0.25f);
}

struct IntCase {
    const char* text;
    // Counts from the start of the text, with leading white space and the sign included: 5 for "
    // -17".
    std::size_t consumed;
    int32_t value;
};

// Numbers out of range stop at the nearest limit and do not wrap: 4294967297 is 2^32 + 1 and would
// wrap to 1, but gives INT32_MAX. All of its 10 digits still count as consumed.
TEST(ScanInt, Conversions)
{
    const IntCase cases[] = {
        {"42", 2, 42},
        {"  -17", 5, -17},
        {"+8", 2, 8},
        {"007", 3, 7},
        {"12x", 2, 12},
        {"1.5", 1, 1},
        {" \t\n\v\f\r7", 7, 7},
        {"2147483647", 10, INT32_MAX},
        {"-2147483648", 11, INT32_MIN},
        {"2147483648", 10, INT32_MAX},
        {"-2147483649", 11, INT32_MIN},
        {"99999999999999999999999", 23, INT32_MAX},
        {"-99999999999999999999999", 24, INT32_MIN},
        {"4294967297", 10, INT32_MAX},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 99, so a value left unwritten is noticed.
        int32_t value = 99;
        EXPECT_EQ(scanInt(c.text, value), c.consumed);
        EXPECT_EQ(value, c.value);
    }
    // Without a number the count is 0 and the value stays as it was; the count is what tells this
    // from a 0 that was read. A sign must touch its digits, so "- 1" fails.
    for (const char* text : {"", "   ", "-", "+", "+-1", "- 1", "x1", ".5"}) {
        SCOPED_TRACE(text);
        int32_t value = 99;
        EXPECT_EQ(scanInt(text, value), 0u);
        EXPECT_EQ(value, 99);
    }
}

struct RealCase {
    // Owns its characters, because some cases are put together at run time.
    std::string text;
    std::size_t consumed;
    double value;
};

constexpr double inf = std::numeric_limits<double>::infinity();

// An exponent is taken only if it has digits: "1e+" consumes one character and leaves the rest.
// Hexadecimal is not read, so "0x1p3" ends after its first 0.
TEST(ScanDouble, Conversions)
{
    // With 400 zeros the written exponent alone does not decide the size. A 1, the zeros and e-50
    // make 1e350, which overflows; "0.", the zeros, a 1 and e300 make 1e-401 times 1e300, which is
    // 1e-101 and fits.
    const std::string zeros(400, '0');
    const RealCase cases[] = {
        {"1.5", 3, 1.5},
        {"-2.25", 5, -2.25},
        {"+3", 2, 3.0},
        {".5", 2, 0.5},
        {"-.5", 3, -0.5},
        {"5.", 2, 5.0},
        {"  \t7", 4, 7.0},
        {"1e3", 3, 1000.0},
        {"1E+3", 4, 1000.0},
        {"1.5e-3", 6, 1.5e-3},
        {"1e", 1, 1.0},
        {"1e+", 1, 1.0},
        {"2ex", 1, 2.0},
        {"1,5", 1, 1.0},
        {"0x1p3", 1, 0.0},
        {"0.1", 3, 0.1},
        {"123456789012345678901234567890", 30, 123456789012345678901234567890.0},
        {"1.7976931348623157e308", 22, std::numeric_limits<double>::max()},
        {"4.9e-324", 8, std::numeric_limits<double>::denorm_min()},
        // Overflow and underflow, decided by the decimal magnitude of the text.
        {"1e400", 5, inf},
        {"-1e400", 6, -inf},
        {"1.8e308", 7, inf},
        {"1e99999999999", 13, inf},
        {"1e-400", 6, 0.0},
        {"1e-99999999999", 14, 0.0},
        {"0e99999999999", 13, 0.0},
        {"1" + zeros + "e-50", 405, inf},
        {"0." + zeros + "1e50", 406, 0.0},
        {"1" + zeros, 401, inf},
        {"0." + zeros + "1", 403, 0.0},
        {"0." + zeros + "1e300", 407, 1e-101},
    };
    for (const RealCase& c : cases) {
        // The longest text has 407 characters; its beginning is enough for the trace.
        SCOPED_TRACE(c.text.substr(0, 40));
        double value = 99.0;
        EXPECT_EQ(scanDouble(c.text.c_str(), value), c.consumed);
        // Compared exactly, since a result that is merely close would be a rounding error.
        EXPECT_EQ(value, c.value);
        // The comparison above takes 0.0 and -0.0 for equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    }
    // A negative number too small for a double becomes -0.0 and keeps its sign.
    double negativeZero = 99.0;
    EXPECT_EQ(scanDouble("-1e-400", negativeZero), 7u);
    EXPECT_EQ(negativeZero, 0.0);
    EXPECT_TRUE(std::signbit(negativeZero));

    // strtod would accept "inf" and "nan"; this reader takes neither, nor a sign, point or
    // exponent without digits before it.
    for (const char* text : {"", "  ", ".", "-.", "+", "e5", "-e5", "inf", "nan", "- 1", "+-1"}) {
        SCOPED_TRACE(text);
        double value = 99.0;
        EXPECT_EQ(scanDouble(text, value), 0u);
        EXPECT_EQ(value, 99.0);
    }
}

// The largest float is about 3.4028e38, so 3.4e38 still fits while 3.5e38 becomes infinite. The
// text has to be rounded once, straight to float.
TEST(ScanFloat, Conversions)
{
    constexpr float finf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        std::size_t consumed;
        float value;
    } cases[] = {
        {"2.5", 3, 2.5f},
        {"-.5", 3, -0.5f},
        {"0.1", 3, 0.1f},
        {"1e", 1, 1.0f},
        {"3.4e38", 6, 3.4e38f},
        {"3.5e38", 6, finf},
        {"-1e39", 5, -finf},
        {"1e-50", 5, 0.0f},
        {"1e-45", 5, std::numeric_limits<float>::denorm_min()},
        // Just above the midpoint between 1 and the next float; through double
        // it would round to the midpoint and then to 1.
        {"1.0000000596046447754", 21, std::nextafter(1.0f, 2.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 99.0f;
        EXPECT_EQ(scanFloat(c.text, value), c.consumed);
        EXPECT_EQ(value, c.value);
    }
    float negativeZero = 99.0f;
    EXPECT_EQ(scanFloat("-1e-50", negativeZero), 6u);
    EXPECT_TRUE(negativeZero == 0.0f && std::signbit(negativeZero));
    // A point without digits is no number, and the exponent after it does not make it one.
    float untouched = 99.0f;
    EXPECT_EQ(scanFloat(".e1", untouched), 0u);
    EXPECT_EQ(untouched, 99.0f);
}

// Characters up to 0x20 go from the front, zero bytes included, and trailing ones stay. As a
// signed char 0xa0 would be -96 and be cut wrongly, which its case would show.
TEST(CommandLineText, TrimRemovesOnlyLeadingBlanksAndControlCharacters)
{
    // Some literals are split because a hexadecimal escape takes all the hex digits after it, and
    // "a" is one. The explicit length 3 keeps the zero bytes, at which a plain literal would end.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {"  -i 5", "-i 5"},
        {"\t\r\n\x01\x1f -i", "-i"},
        {std::string("\0\0a", 3), "a"},
        {" x  y \t", "x  y \t"},
        {"\x7f"
         "a",
         "\x7f"
         "a"},
        {"\xa0"
         "a",
         "\xa0"
         "a"},  // above 0x20 when read as unsigned
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(trimCommandLine(text), trimmed);
    }
}

// Arguments are joined as they are, without quoting, so blanks inside one survive: " ", " -i  5"
// and "x\ty" first give three blanks and "-i  5 x\ty", and trimming then cuts only the front.
TEST(CommandLineText, ArgumentsJoinedWithSingleBlanksAndTrimmed)
{
    const struct {
        std::vector<const char*> argv;
        // Index of the first argument to take; 1 leaves out the program's name.
        int first;
        std::string line;
    } cases[] = {
        {{"prog", "-w", "800", "-h", "600"}, 1, "-w 800 -h 600"},
        {{"prog", "-w", "800", "-h", "600"}, 2, "800 -h 600"},
        {{"prog", "-i"}, 0, "prog -i"},
        {{"prog"}, 1, ""},
        {{"prog", "   "}, 1, ""},
        {{"prog", " ", " -i  5", "x\ty"}, 1, "-i  5 x\ty"},
        {{"prog", "", "", "-i"}, 1, "-i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(commandLineFromArguments(static_cast<int>(c.argv.size()), c.argv.data(), c.first), c.line);
    }
}

}  // namespace

namespace {

// A word counts as read once an option took its number, even if characters are left over, as in
// "-i500abc". A number that overflows, such as 1e400, is read too. In "-iter 5" the -i fails at
// "ter", so the 5 belongs to no option and is listed as well.
TEST(UnusedWords, WordsNoOptionRead)
{
    struct Case {
        const char* line;
        // In the order of the line and split at blanks only, so "-w\t-h" is one word.
        std::vector<std::string> unused;
    };
    const Case cases[] = {
        {"", {}},
        {"-w 640 -h 480 -i500 -x -0.5", {}},
        {"-iter 5", {"-iter", "5"}},    // -i takes no "ter"
        {"-x=-0.5 -y 1", {"-x=-0.5"}},  // nor -x "=-0.5"
        {"foo -t 4 bar", {"foo", "bar"}},
        {"-i500abc -rfps 60", {}},  // -i read "500"; -rfps is pass 1's
        {"-i  7", {}},              // the number after two blanks
        {"-i -t 4", {"-i"}},        // -i's number does not scan
        {"-w", {"-w"}},
        {"-sx 0.3 -sy", {"-sy"}},
        {"-m 1e400 -e +3", {}},
        {"- -- 5 -x\t3", {"-", "--", "5"}},  // a tab is white space for the number
        {"x-w 5", {"x-w", "5"}},             // options start at a blank
        {"-w\t-h 5", {"-w\t-h", "5"}},       // a tab starts no position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(unusedWords(c.line), c.unused);
    }
}

}  // namespace

namespace {

// A state with initState's values, scanned and limited as createFractalState does it,
// and its deep view for a picture of 640 x 480.
struct ScannedView {
    std::unique_ptr<FractalState> state = std::make_unique<FractalState>(640, 480, 1);
    // Empty when the view can be shown, whether by doubles or by a deep view; otherwise it holds
    // the reason in German and English.
    ViewProblem problem;
};

// The order matters: start values, pass 2, limits, and then the deep view. takeDeepView gets the
// number texts as well as the state, because the doubles have already lost what it needs: 1e-700
// is 0 as a double.
ScannedView scanView(const std::string& line)
{
    ScannedView view;
    FractalState& s = *view.state;
    // These stand in for what a line leaves out, so "-r 4.9e-324" alone is a complete view that
    // can go deep.
    s.centreX = -0.7;
    s.radius = 1.5;
    s.params.type = MandelbrotSmooth;
    s.params.maxIterations = 256;
    scanPass2(line, s);
    limitStateOptions(s);
    // Pass 2 also writes to a global, the palette. The values used below are already in s.
    resetStartOptions();
    view.problem = takeDeepView(s, scanViewTexts(line), s.width, s.height);
    return view;
}

// Each text is exactly what the number reader consumes, without the white space before it or the
// rest after it: "1e" gives "1", while a leading + stays. An option whose number does not scan
// leaves its text empty.
TEST(ViewTexts, TheTextsOfTheNumbersPassTwoRead)
{
    const struct {
        const char* line;
        ViewTexts texts;
    } cases[] = {
        {"-x 1.5 -y -2e-3 -r +0.25", {"1.5", "-2e-3", "+0.25"}},
        {"-x 1 -x 2.5e-700", {"2.5e-700", "", ""}},  // the later one wins
        {"-x\t 3 -r .e5", {"3", "", ""}},            // -r's number does not scan
        {"-rfps 60 -x -0.5abc", {"-0.5", "", ""}},   // -rfps is no -r
        {"-x 1e -y 2e+ -r 1E+3", {"1", "2", "1E+3"}},
        {"x-r 5 -r", {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ViewTexts texts = scanViewTexts(c.line);
        EXPECT_EQ(texts.centreX, c.texts.centreX);
        EXPECT_EQ(texts.centreY, c.texts.centreY);
        EXPECT_EQ(texts.radius, c.texts.radius);
    }
}

TEST(DeepViewsOnTheCommandLine, RadiiOfAnyExponentAndCentresOfAnyLength)
{
    // 800 digits after the point, none of them lost.
    std::string centre = "-0.7";
    // The digits run 1, 8, 6, 4 and so on through 1 to 9 and are never 0, so a digit lost at the
    // end cannot pass for a dropped zero. With the 7 there are 1 + 799 = 800 of them.
    for (int i = 0; i < 799; ++i) centre += static_cast<char>('1' + (i * 7) % 9);
    const ScannedView deep = scanView("-x " + centre + " -y 0.1 -r 1e-700");
    ASSERT_TRUE(deep.problem.empty()) << deep.problem.english;
    // Ends the test on failure, because the next line dereferences the pointer.
    ASSERT_TRUE(deep.state->deepView);
    const DeepView& view = *deep.state->deepView;
    EXPECT_EQ(view.centreX.toDecimal(800), centre);
    // Binary has no finite form for 0.1; printed to the places this view needs at 480 rows, it
    // must come out without a tail of stray digits.
    EXPECT_EQ(view.centreY.toDecimal(centreDigits(view, 480)), "0.1");
    // Parsed separately from the same text; a radius that had passed through a double would be 0
    // and differ.
    const FloatExp radius = *parseFloatExp("1e-700");
    EXPECT_EQ(view.radius.m, radius.m);
    EXPECT_EQ(view.radius.e, radius.e);
    // The doubles are the deep view's nearest.
    EXPECT_EQ(deep.state->centreX, std::strtod(centre.c_str(), nullptr));
    EXPECT_EQ(deep.state->centreY, 0.1);
    // The smallest double is about 4.9e-324, so only the deep view carries this radius.
    EXPECT_EQ(deep.state->radius, 0.0);

    // Just too fine for doubles, and the deepest radius there is.
    for (const char* line : {"-x -0.75 -r 1e-14", "-r 5e-19729 -i 134217728", "-r 4.9e-324"}) {
        // The second line sits on both limits: one more iteration, or a radius of 4.9e-19729, is
        // among the refused cases below.
        SCOPED_TRACE(line);
        const ScannedView v = scanView(line);
        EXPECT_TRUE(v.problem.empty()) << v.problem.english;
        EXPECT_TRUE(v.state->deepView);
    }
}

// Long texts alone do not make a view deep. At a radius of 1e-5 over 480 rows the pixels are in
// the order of 1e-8 apart, far more than the 1.1e-16 between doubles near 0.74.
TEST(DeepViewsOnTheCommandLine, ViewsDoublesResolveKeepTheirDoublesWhateverTheDigits)
{
    const char* lines[] = {
        "-x -0.743643887037158704752191506114774 -y 0.131825904205311970493132056385139 -r 1e-5",
        "-x 0.25000000000000000000000000000000000001 -r 1.5",
        "-r 1e308",           // too coarse, not too fine
        "-x 1e999 -r 1e-20",  // infinite
        "-y -1e999",
        "-r -1.5",                   // turned, but resolved
        "-t 7 -x 1e-300 -r 1e-310",  // near 0 the doubles are fine
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // The reference: what pass 2 alone leaves in the doubles. It needs scanView's start
        // values, or a line without -x or -r would differ for that reason.
        FractalState plain;
        plain.centreX = -0.7;
        plain.radius = 1.5;
        scanPass2(line, plain);
        // Clears what this scan left in the globals before scanView reads the same line again.
        resetStartOptions();
        const ScannedView v = scanView(line);
        EXPECT_TRUE(v.problem.empty()) << v.problem.english;
        EXPECT_FALSE(v.state->deepView);
        // Compares the bits, so that even a 0.0 that became -0.0 is noticed.
        EXPECT_EQ(std::memcmp(&v.state->centreX, &plain.centreX, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&v.state->centreY, &plain.centreY, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&v.state->radius, &plain.radius, sizeof(double)), 0);
    }
}

// As doubles, 0e-99999999999 and 1e-99999999999 are both 0. Only the text shows that the first is
// no radius and the second is one that lies too deep, so each gets its own message.
TEST(DeepViewsOnTheCommandLine, ViewsNoDeepViewShowsAreRefusedAndKeepTheirDoubles)
{
    const struct {
        const char* line;
        // Null when the German message is not compared.
        const char* german;
        // The beginning of the message is enough.
        const char* english;
    } cases[] = {
        {"-r 0", "-r 0 ist kein Radius: unter der Grenze der Gleitkommazahlen muss er größer als 0 sein.",
         "-r 0 is no radius: below the double limit it must be above 0"},
        {"-r -1e-700", "-r -1e-700 ist kein Radius: unter der Grenze der Gleitkommazahlen muss er größer als 0 sein.",
         "-r -1e-700 is no radius: below the double limit it must be above 0"},
        {"-r 0e-99999999999",
         "-r 0e-99999999999 ist kein Radius: unter der Grenze der Gleitkommazahlen muss er größer als 0 sein.",
         "-r 0e-99999999999 is no radius: below the double limit it must be above 0"},
        {"-r 4.9e-19729", "-r 4.9e-19729 ist tiefer als die tiefste Ansicht (Radius 2^-65536, etwa 5e-19729).",
         "-r 4.9e-19729 is deeper than the deepest view (a radius of 2^-65536, about 5e-19729)"},
        {"-r 1e-99999999999", "-r 1e-99999999999 ist tiefer als die tiefste Ansicht (Radius 2^-65536, etwa 5e-19729).",
         "-r 1e-99999999999 is deeper than the deepest view (a radius of 2^-65536, about 5e-19729)"},
        {"-t 7 -r 1e-20",
         "Die Ansicht ist tiefer, als Fraktalart 7 sie zeigen kann: unter die Grenze der Gleitkommazahlen gehen nur "
         "die Arten 1 bis 6 (3 und 6 mit den Exponenten 2 bis 6).",
         "the view is deeper than kind 7 can show: only kinds 1 to 6 (3 and 6 with exponents 2 to 6) go below the "
         "double limit"},
        {"-t 6 -e 1 -r 1e-20",
         "Die Ansicht ist tiefer, als Fraktalart 6 mit Exponent 1 sie zeigen kann: unter die Grenze der "
         "Gleitkommazahlen gehen nur die Arten 1 bis 6 (3 und 6 mit den Exponenten 2 bis 6).",
         "the view is deeper than kind 6 with exponent 1 can show: only kinds 1 to 6 (3 and 6 with exponents 2 to 6) "
         "go below the double limit"},
        {"-t 0 -r 1e-20", nullptr, "the view is deeper than kind 0 can show"},
        {"-i 134217729 -r 1e-20",
         "-i 134217729: unter der Grenze der Gleitkommazahlen höchstens 134217728 Iterationen.",
         "-i 134217729: at most 134217728 iterations below the double limit"},
        {"-t 4 -x 0.3 -i 67108865 -r 1e-20",
         "-i 67108865: unter der Grenze der Gleitkommazahlen höchstens 67108864 Iterationen.",
         "-i 67108865: at most 67108864 iterations below the double limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FractalState plain;
        plain.centreX = -0.7;
        plain.radius = 1.5;
        scanPass2(c.line, plain);
        resetStartOptions();
        const ScannedView v = scanView(c.line);
        if (c.german != nullptr) {
            EXPECT_EQ(v.problem.german, c.german);
        }
        // Cuts the message to the length the case gives; the entry for kind 0 stops before the
        // list of kinds that can go deep.
        EXPECT_EQ(v.problem.english.substr(0, std::strlen(c.english)), c.english);
        EXPECT_FALSE(v.state->deepView);
        // A refused line still leaves the radius as pass 2 read it, including the -0.0 that
        // -1e-700 becomes.
        EXPECT_EQ(std::memcmp(&v.state->radius, &plain.radius, sizeof(double)), 0);
    }
}

// commandLineViewProblem judges the line without being handed a state. It must find the same
// problem in the same words as takeDeepView, or none, as for a plain "-r 1e-20".
TEST(DeepViewsOnTheCommandLine, TheProblemBeforeTheStateIsTheProblemOfTheState)
{
    // The same size as the state scanView makes, since the spacing of the pixels decides whether
    // doubles suffice.
    windowWidth = 640;
    windowHeight = 480;
    for (const char* line : {"-t 7 -r 1e-20", "-r 0", "-r 1e-20", "-t 12 -r 1e-20", "-r 1e-20 -i 999999999"}) {
        SCOPED_TRACE(line);
        const ViewProblem before = commandLineViewProblem(line);
        const ScannedView v = scanView(line);
        EXPECT_EQ(before.english, v.problem.english);
        EXPECT_EQ(before.german, v.problem.german);
    }
    // A still taller than its state: the view is judged in the still's rows.
    EXPECT_TRUE(commandLineViewProblem("-t 7 -x 0.5 -r 1e-12", false, 480).english.empty());
    // A pixel step is in the order of the radius over the rows: about 2e-15 for 480 rows, but
    // 2e-17 for 48000, finer than the 1.1e-16 between doubles just above 0.5. Kind 7 has no deep
    // view to fall back on, so only the taller still is refused.
    EXPECT_FALSE(commandLineViewProblem("-t 7 -x 0.5 -r 1e-12", false, 48000).english.empty());
    // The window size set by hand above must not stay for later tests.
    resetStartOptions();
}

}  // namespace
