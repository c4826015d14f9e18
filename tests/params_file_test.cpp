/*
 * Tests the text form of a parameter record in both directions: written and read back, applied to
 * a state and rendered, turned into command-line options, and carried in a PNG chunk. The cases
 * for doubles start from juliaPower, whose file fileWith edits in one place; the deep-view cases
 * start from an options line that deepState turns into a state. A refused input must give its
 * message and leave the caller's output as it was. Scanning options also changes settings outside
 * the state, so resetStartOptions follows each use of the scanner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "app/params_file.h"
#include "base/big_real.h"
#include "engine_fixture.h"
#include "png_chunks.h"
#include "render/deep_view.h"
#include "render/state.h"
#include "render/workers.h"

namespace {

ParamsRecord juliaPower()
{
    ParamsRecord record;
    record.kind = JuliaPower;
    record.exponent = 3;
    // The literal has more digits than a double keeps. The file shows it as -0.12345678901234568,
    // which is the text the bad-file cases search for.
    record.seedX = -0.1234567890123456789;
    record.seedY = 0.6;
    record.centreX = 0.1;
    record.centreY = -1.0 / 3.0;
    record.radius = 1.25;
    record.iterations = 123;
    record.bailout = 9.5;
    record.cycleTest = 0;
    record.preset = 4;
    record.intensity = 0.3f;
    record.cycleStep = -5;
    return record;
}

// Kind and formula belong together: the reader refuses a formula kind whose formula is missing or
// does not fit its use of c.
ParamsRecord formulaOfC()
{
    ParamsRecord record = juliaPower();
    record.kind = FormulaWithC;
    record.formula = "z^3+0.5c";
    record.cycleTest = 1;
    return record;
}

// The file of juliaPower with one line replaced (or, with an empty from,
// text put at the end).
std::string fileWith(const std::string& from, const std::string& to)
{
    std::string text = writeParams(juliaPower());
    if (from.empty()) return text + to;
    // Only the first match is replaced, so from must be text that occurs first in the wanted line.
    // EXPECT_NE reports a miss but does not return; replace then throws std::out_of_range because
    // at is npos.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

class ParamsFile : public EngineTest {
protected:
    // Applies the record to the fixture's state and waits for the job started from it. A render
    // that does not complete gives an empty vector instead of cells.
    std::vector<int32_t> render(const ParamsRecord& record)
    {
        applyParams(record, *state);
        startRender(*state);
        return waitComplete() ? cells(*state->currentJob) : std::vector<int32_t>{};
    }
};

TEST_F(ParamsFile, AWrittenFileDrawsTheSameCells)
{
    start(40, 30);
    for (const ParamsRecord& original : {juliaPower(), formulaOfC()}) {
        const std::vector<int32_t> drawn = render(original);
        // Preset and formula text are handed in beside the state; the other values are taken from
        // the state, so the comparison below also covers what applyParams stored there.
        const std::string text = writeParams(*state, original.preset, original.formula);
        render(ParamsRecord{juliaPower()});  // something else in between
        ParamsRecord read;
        ParamsProblem problem;
        ASSERT_TRUE(readParams(text, read, problem)) << problem.english << "\n" << text;
        EXPECT_EQ(read, original);
        EXPECT_EQ(render(read), drawn);
    }
}

TEST(ParamsText, NumbersComeBackBitForBit)
{
    // Edges of the number format: a signed zero, a subnormal, the largest finite double, the
    // neighbour of -0.7 towards zero, which only its last digits tell from -0.7, and a whole
    // number above 2^53. The infinities need a decimal spelling, since the reader refuses the word
    // inf.
    const double doubles[] = {0.1,
                              -0.0,
                              1e-320,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::nextafter(-0.7, 0.0),
                              123456789012345678.0};
    for (const double value : doubles) {
        ParamsRecord record = juliaPower();
        record.seedX = record.centreY = record.radius = record.bailout = value;
        record.intensity = static_cast<float>(value);
        ParamsRecord read;
        ParamsProblem problem;
        ASSERT_TRUE(readParams(writeParams(record), read, problem)) << problem.english;
        EXPECT_EQ(read, record) << writeParams(record);

        // The same values as options, read by the command line's scanner.
        FractalState scanned;
        // The scanner fills the state but leaves the palette in paletteChoice, so that variable is
        // read after the scan and passed to paramsOfState.
        scanPass2(paramsAsOptions(record), scanned);
        ParamsRecord fromLine = paramsOfState(scanned, paletteChoice, "");
        EXPECT_EQ(fromLine, record) << paramsAsOptions(record);
    }
    resetStartOptions();
}

TEST(ParamsText, LineEndsCommentsAndLongDecimals)
{
    // 800 digits: the nearest double, as strtod rounds it.
    std::string centre = "-0.7";
    // Since 7 and 10 share no factor, the digits run through 0741852963 again and again, and the
    // number begins -0.70741852963.
    for (int i = 0; i < 800; ++i) centre += static_cast<char>('0' + (i * 7) % 10);
    std::string text = fileWith("centre-x 0.1\n", "centre-x " + centre + "\n");
    // The comment and the empty line go in behind the header, which has to stay the first line.
    text.insert(text.find('\n') + 1, "# a comment\n\n");
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The same content must be read with LF line ends, with CRLF line ends and with a UTF-8 byte
    // order mark in front.
    for (const std::string& variant : {text, crlf, "\xEF\xBB\xBF" + text}) {
        ParamsRecord read;
        ParamsProblem problem;
        ASSERT_TRUE(readParams(variant, read, problem)) << problem.english;
        EXPECT_EQ(read.centreX, std::strtod(centre.c_str(), nullptr));
        EXPECT_EQ(read.kind, JuliaPower);
    }
}

// The example of the README is a sound file, and its table names every entry.
TEST(ParamsText, TheReadmesExampleIsSound)
{
#ifndef ZELTRIX_SOURCE_DIR
    GTEST_SKIP() << "no source tree";
#else
    std::ifstream in(ZELTRIX_SOURCE_DIR "/README.md", std::ios::binary);
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::size_t start = readme.find("```\nZeltrix parameters 1\n");
    ASSERT_NE(start, std::string::npos);
    // The 4 skips the opening fence and its newline, so the example begins at the header line and
    // ends just before the closing fence.
    const std::string example = readme.substr(start + 4, readme.find("```", start + 4) - start - 4);
    ParamsRecord read;
    ParamsProblem problem;
    ASSERT_TRUE(readParams(example, read, problem)) << problem.english;
    EXPECT_EQ(read.kind, FormulaWithC);
    EXPECT_EQ(writeParams(read), example);
    // Starts behind the header and takes the word before the first space of each line. The
    // example's last byte is a newline, so at finally equals example.size() and the loop ends.
    for (std::size_t at = example.find('\n') + 1; at < example.size(); at = example.find('\n', at) + 1) {
        const std::string word = example.substr(at, example.find(' ', at) - at);
        EXPECT_NE(readme.find("`" + word + "`"), std::string::npos) << word;
    }
#endif
}

// A state of 640 x 480 at the deep view of the line, as the command line makes it.
std::unique_ptr<FractalState> deepState(const std::string& line)
{
    auto state = std::make_unique<FractalState>(640, 480, 1);
    state->params.type = MandelbrotSmooth;
    state->params.maxIterations = 5000;
    state->params.bailout = 4.0;
    state->intensity = 1.0f;
    scanPass2(line, *state);
    // Puts the settings outside the state back at once, so that they do not reach the next scan or
    // another test.
    resetStartOptions();
    // The view is taken from the texts of the options, because a radius such as 2.44e-713 is far
    // below the smallest double and would be lost in state->radius. An empty result means that the
    // view was accepted.
    EXPECT_TRUE(takeDeepView(*state, scanViewTexts(line), 640, 480).empty());
    EXPECT_TRUE(state->deepView);
    return state;
}

TEST(DeepParams, ADeepViewComesBackAsItWasWritten)
{
    std::string centre = "-1.7";
    // The digits repeat 162738495 and are never 0, so there is no trailing zero whose loss could
    // go unnoticed.
    for (int i = 0; i < 300; ++i) centre += static_cast<char>('1' + (i * 5) % 9);
    for (const std::string& line : {"-x " + centre + " -y 0.0000012345 -r 2.44e-713",
                                    std::string("-x 0.25 -y -0.5 -r 5e-19729"), std::string("-x -0.75 -r 1e-14")}) {
        SCOPED_TRACE(line.substr(0, 60));
        const auto written = deepState(line);
        const DeepView& view = *written->deepView;
        const std::string text = writeParams(*written, 3, "");
        // The centre is written with 20 digits more than centreDigits gives for a height of 480.
        // The comparisons below use the same count, because digits beyond it are not in the file.
        const int64_t digits = centreDigits(view, 480) + 20;
        EXPECT_EQ(text.substr(0, text.find('\n')), "Zeltrix parameters 2");
        // The newlines on both sides make this a match of the whole line, so a centre written with
        // more or fewer digits fails.
        EXPECT_NE(text.find("\ncentre-x " + view.centreX.toDecimal(digits) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nradius " + scientificText(view.radius, 17) + "\n"), std::string::npos);

        ParamsRecord read;
        ParamsProblem problem;
        ASSERT_TRUE(readParams(text, read, problem)) << problem.english;
        EXPECT_EQ(read, paramsOfState(*written, 3, ""));
        // Writing the record that was read must give the same bytes, which shows that no digit is
        // lost or added between text and record.
        EXPECT_EQ(writeParams(read), text);

        // Applied to a picture of the same size, and through the options of
        // the renderer's --params: the same view, to the digits written.
        auto applied = std::make_unique<FractalState>(640, 480, 1);
        applyParams(read, *applied);
        // The second way back: the record becomes an options line, which deepState scans like one
        // typed by hand.
        auto options = deepState(paramsAsOptions(read));
        for (const FractalState* again : {applied.get(), options.get()}) {
            ASSERT_TRUE(again->deepView);
            EXPECT_EQ(again->deepView->centreX.toDecimal(digits), view.centreX.toDecimal(digits));
            EXPECT_EQ(again->deepView->centreY.toDecimal(digits), view.centreY.toDecimal(digits));
            // The radius is compared exactly in its two parts m and e, unlike the centres; its 17
            // written digits must be enough to restore m.
            EXPECT_EQ(again->deepView->radius.m, view.radius.m);
            EXPECT_EQ(again->deepView->radius.e, view.radius.e);
            EXPECT_EQ(writeParams(*again, 3, ""), text);
        }
        EXPECT_TRUE(viewOfParamsProblem(read, *applied).empty());
    }
}

TEST(DeepParams, FilesOfEitherVersionGoDeepWhereThePictureNeedsIt)
{
    // Version 1, doubles only: a deep view of them where doubles do not resolve.
    const std::string fine = fileWith("radius 1.25", "radius 1e-300");
    ParamsRecord read;
    ParamsProblem problem;
    ASSERT_TRUE(readParams(fine, read, problem)) << problem.english;
    // Version 1 holds no deep texts, so the deep view below has to be built from the doubles of
    // the record.
    EXPECT_TRUE(read.deep.radius.empty());
    auto state = std::make_unique<FractalState>(640, 480, 1);
    // This centre, -0.75, differs from the file's 0.1, so a view left over from before would fail
    // the check of centreX.
    state->deepView = deepState("-x -0.75 -r 1e-20")->deepView;  // the view before
    applyParams(read, *state);
    ASSERT_TRUE(state->deepView);
    // The centre is the exact value of the double nearest 0.1, not the decimal 0.1, since a
    // version 1 file is read into doubles.
    EXPECT_EQ(state->deepView->centreX, BigReal::fromDouble(0.1));
    EXPECT_EQ(state->radius, 1e-300);

    // A view doubles resolve leaves no deep view behind, and its doubles are
    // those of the file.
    ASSERT_TRUE(readParams(writeParams(juliaPower()), read, problem));
    // The state still holds the deep view of the 1e-300 file here, so this call has to remove it.
    applyParams(read, *state);
    EXPECT_FALSE(state->deepView);
    EXPECT_EQ(state->radius, 1.25);

    // A deep file in a picture so small that doubles resolve it.
    const std::string deep = writeParams(*deepState("-x -0.75 -r 1e-10"), 0, "");
    ASSERT_TRUE(readParams(deep, read, problem));
    auto small = std::make_unique<FractalState>(4, 3, 1);
    applyParams(read, *small);
    EXPECT_FALSE(small->deepView);
    EXPECT_EQ(small->radius, 1e-10);

    // Refused views keep the file's doubles and say why.
    ASSERT_TRUE(readParams(fileWith("radius 1.25", "radius 0"), read, problem));
    // The refusal does not stop applyParams: the radius of 0 still arrives in the state, and the
    // reason has to be asked for with viewOfParamsProblem.
    applyParams(read, *state);
    EXPECT_FALSE(state->deepView);
    EXPECT_EQ(state->radius, 0.0);
    const ViewProblem why = viewOfParamsProblem(read, *state);
    EXPECT_EQ(why.english, "radius 0 is no radius: below the double limit it must be above 0");
    std::string power = fileWith("radius 1.25", "radius 1e-300");
    // Exponent 3 went deep at this same radius of 1e-300 above; exponent 9 is refused there. The
    // record need not be applied first, as viewOfParamsProblem is given the record itself.
    power.replace(power.find("exponent 3"), 10, "exponent 9");
    ASSERT_TRUE(readParams(power, read, problem));
    EXPECT_EQ(viewOfParamsProblem(read, *state).english.substr(0, 42), "the view is deeper than kind 6 with expone");
}

TEST(DeepParams, TheDeepestCentresFitInTheirLines)
{
    std::string centre = "-0.";
    for (int i = 0; i < 20000; ++i) centre += static_cast<char>('1' + (i * 5) % 9);
    const auto state = deepState("-x " + centre + " -y 0.1 -r 5e-19729");
    const std::string text = writeParams(*state, 0, "");
    const std::size_t at = text.find("centre-x ");
    const std::size_t length = text.find('\n', at) - at;
    // The line must exceed the general limit of 16384 bytes, or the test would not show that
    // centres have a larger one of their own, 32768 bytes.
    EXPECT_GT(length, paramsMaxLineBytes);
    EXPECT_LE(length, paramsMaxCentreLineBytes);
    ParamsRecord read;
    ParamsProblem problem;
    EXPECT_TRUE(readParams(text, read, problem)) << problem.english;
    // The name, the space and "0." take 11 bytes, so with 32768 digits the line is 11 bytes over
    // the limit for centres.
    const std::string tooLong = fileWith("centre-x 0.1", "centre-x 0." + std::string(paramsMaxCentreLineBytes, '1'));
    EXPECT_FALSE(readParams(tooLong, read, problem));
    EXPECT_EQ(problem.english, "line 6: longer than 32768 bytes");
    // A PNG's parameter chunk carries the text as it is.
    const std::string png = png_chunks::noisePng(1, 1, text, false);
    ParamsRecord fromPng;
    ASSERT_TRUE(readParamsFile(png, fromPng, problem)) << problem.english;
    // The refused tooLong text must have left read alone, so read still holds the deep record that
    // the PNG is compared with.
    EXPECT_EQ(fromPng, read);
}

struct BadFile {
    // A std::string rather than a C string, because one case has a NUL byte inside its text.
    std::string text;
    const char* german;
    const char* english;
};

TEST(ParamsText, ABadFileSaysWhereAndWhyAndChangesNothing)
{
    // One byte over the file limit and also a single overlong line; the expected message is the
    // one about the file size, so that test has to come before the test of line lengths.
    const std::string big(paramsMaxFileBytes + 1, '#');
    const BadFile cases[] = {
        {"", "Die Datei ist leer", "the file is empty"},
        {fileWith("Zeltrix parameters 1", "Zeltrix parameter 1"), "Zeile 1: Keine Zeltrix-Parameterdatei",
         "line 1: not a Zeltrix parameter file"},
        {fileWith("Zeltrix parameters 1", "Zeltrix parameters 3"),
         "Zeile 1: Version 3 ist neuer als dieses Programm (es kennt Version 2)",
         "line 1: version 3 is newer than this program knows (version 2)"},
        {fileWith("seed-y 0.6", "foo 0.6"), "Zeile 5: Unbekannter Eintrag „foo“", "line 5: unknown entry foo"},
        {fileWith("", "kind 2\n"), "Zeile 15: Eintrag „kind“ doppelt (zuerst in Zeile 2)",
         "line 15: entry kind given twice (first in line 2)"},
        {fileWith("radius 1.25\n", ""), "Eintrag „radius“ fehlt", "entry radius is missing"},
        {fileWith("kind 6", "kind 10"), "Zeile 2: „10“ liegt außerhalb von 0 bis 9", "line 2: 10 is outside 0 to 9"},
        {fileWith("kind 6", "kind -1"), "Zeile 2: „-1“ liegt außerhalb von 0 bis 9", "line 2: -1 is outside 0 to 9"},
        {fileWith("exponent 3", "exponent 2147483648"),
         "Zeile 3: „2147483648“ liegt außerhalb von -2147483648 bis 2147483647",
         "line 3: 2147483648 is outside -2147483648 to 2147483647"},
        {fileWith("seed-x -0.12345678901234568", "seed-x abc"), "Zeile 4: „abc“ ist keine Dezimalzahl",
         "line 4: abc is no decimal number"},
        {fileWith("seed-y 0.6", "seed-y nan"), "Zeile 5: „nan“ ist keine Dezimalzahl",
         "line 5: nan is no decimal number"},
        {fileWith("centre-x 0.1", "centre-x 0,1"), "Zeile 6: „0,1“ ist keine Dezimalzahl",
         "line 6: 0,1 is no decimal number"},
        {fileWith("centre-y -0.3333333333333333", "centre-y inf"), "Zeile 7: „inf“ ist keine Dezimalzahl",
         "line 7: inf is no decimal number"},
        {fileWith("radius 1.25", "radius 0x1p3"), "Zeile 8: „0x1p3“ ist keine Dezimalzahl",
         "line 8: 0x1p3 is no decimal number"},
        {fileWith("iterations 123", "iterations 1.5"), "Zeile 9: „1.5“ ist keine ganze Zahl",
         "line 9: 1.5 is no whole number"},
        {fileWith("bailout 9.5", "bailout"), "Zeile 10: Eintrag „bailout“ ohne Wert",
         "line 10: entry bailout has no value"},
        {fileWith("cycle-test 0", "cycle-test +1"), "Zeile 11: „+1“ ist keine ganze Zahl",
         "line 11: +1 is no whole number"},
        {fileWith("colour 4", "colour 7"), "Zeile 12: „7“ liegt außerhalb von 0 bis 6", "line 12: 7 is outside 0 to 6"},
        {fileWith("intensity 0.3", "intensity 1e"), "Zeile 13: „1e“ ist keine Dezimalzahl",
         "line 13: 1e is no decimal number"},
        {fileWith("cycle-step -5", "cycle-step -99999999999999999999"),
         "Zeile 14: „-99999999999999999999“ liegt außerhalb von -2147483648 bis 2147483647",
         "line 14: -99999999999999999999 is outside -2147483648 to 2147483647"},
        {fileWith("", "formula z^\n"), "Zeile 15: Formel abgelehnt: Ungültiger Funktionsterm",
         "line 15: formula refused: Ungültiger Funktionsterm"},
        {fileWith("kind 6", "kind 8"), "Zeile 2: Fraktalart 8 braucht eine Formel", "line 2: kind 8 needs a formula"},
        {fileWith("kind 6", "kind 9") + "formula z^2+c\n", "Zeile 2: Fraktalart 9 braucht eine Formel ohne c",
         "line 2: kind 9 needs a formula without c"},
        {fileWith("kind 6", "kind 8") + "formula z^2\n", "Zeile 2: Fraktalart 8 braucht eine Formel mit c",
         "line 2: kind 8 needs a formula with c"},
        {fileWith("bailout 9.5", std::string("bailout 9\0.5", 12)), "Zeile 10: Nullbyte in der Zeile",
         "line 10: NUL byte"},
        {fileWith("bailout 9.5", "bailout 9\r.5"), "Zeile 10: Steuerzeichen in der Zeile",
         "line 10: control character"},
        {fileWith("", "# " + std::string(paramsMaxLineBytes, 'x') + "\n"),
         "Zeile 15: Die Zeile ist länger als 16384 Bytes", "line 15: longer than 16384 bytes"},
        {big, "Die Datei ist größer als 1 MiB", "the file is larger than 1 MiB"},
    };
    for (const BadFile& bad : cases) {
        // The record starts with another kind than the bad files hold, so a reader that stored
        // entries before finding the error would be caught by the comparison at the end.
        ParamsRecord record = formulaOfC();
        ParamsProblem problem;
        EXPECT_FALSE(readParams(bad.text, record, problem)) << bad.english;
        EXPECT_EQ(problem.german, bad.german);
        EXPECT_EQ(problem.english, bad.english);
        EXPECT_EQ(record, formulaOfC()) << bad.english;
    }
}

// Every formula the formula window takes is read back, up to the file's
// limit; the other lines keep theirs.
TEST(ParamsText, AFormulaOfAnyLengthComesBack)
{
    // Each added term has 100 bytes, 3 + 96 + 1. From 5 bytes the loop takes 1000 of them and ends
    // at 100005, well over the 16384 bytes allowed to an ordinary line.
    std::string formula = "z^2+c";
    while (formula.size() < 100000) formula += "+0." + std::string(96, '0') + "1";
    ParamsRecord record = formulaOfC();
    record.formula = formula;
    const std::string text = writeParams(record);
    ParamsRecord read;
    ParamsProblem problem;
    ASSERT_TRUE(readParams(text, read, problem)) << problem.english;
    EXPECT_EQ(read, record);

    // The formula may fill the file; one byte more and the file is too large.
    const std::string fill(paramsMaxFileBytes - text.size(), '0');
    std::string full = text;
    // The formula is the last entry, so the text goes in before the final newline and lengthens
    // the formula. "+0." replaces three of the zeros, which keeps the insertion at fill.size()
    // bytes and the file exactly at its limit.
    full.insert(full.size() - 1, "+0." + fill.substr(3));
    ASSERT_EQ(full.size(), paramsMaxFileBytes);
    ASSERT_TRUE(readParams(full, read, problem)) << problem.english;
    EXPECT_EQ(read.formula.size(), formula.size() + fill.size());
    EXPECT_FALSE(readParams(full + "\n", read, problem));
    EXPECT_EQ(problem.english, "the file is larger than 1 MiB");
}

struct BadPng {
    // Holds binary data with NUL bytes, so it cannot be a C string. The message beside it leaves
    // out the common beginning, which the loop puts in front.
    std::string bytes;
    const char* english;
};

// Damaged PNGs, and PNGs without our chunk, are refused with the reason; the
// chunk may stand before or after the image data.
TEST(ParamsPng, TheChunkWalkTestsEveryChunkToTheEnd)
{
    using namespace png_chunks;
    const std::string text = writeParams(juliaPower());
    // The files below are joined from these pieces, so each case can leave out, repeat, damage or
    // reorder one chunk while the others stay sound.
    const std::string head = signature + header(3, 2), data = noiseData(3, 2), end = chunk("IEND", "");
    const std::string ours = paramsChunk(text);
    for (const std::string& sound : {head + ours + data + end, head + data + ours + end}) {
        std::string found;
        ParamsProblem problem;
        ASSERT_TRUE(paramsTextOfPng(sound, found, problem)) << problem.english;
        EXPECT_EQ(found, text);
    }
    std::string flipped = head + ours + data + end;
    // A chunk begins with 4 bytes of length and 4 of type, so offset 10 is the third byte of the
    // image data. Length and type stay intact and only the check sum can show the change.
    flipped[head.size() + ours.size() + 10] ^= 1;
    std::string longChunk = head + data + end;
    // Overwrites the length of the first chunk after the header with 2^31, one more than PNG
    // allows. The count of 4 is needed because the literal contains NUL bytes.
    longChunk.replace(head.size(), 4, "\x80\0\0\0", 4);
    const std::string damaged = "the PNG file is damaged: ";
    // Several of these files carry a complete parameter chunk and are damaged only after it, so
    // the reader may not stop once it has found the text.
    const BadPng cases[] = {
        {head + data + ours, "it is cut off (no IEND)"},
        {head + ours + data.substr(0, 20), "it is cut off (no IEND)"},
        {signature, "it is cut off (no IEND)"},
        {signature + chunk("IHDR", std::string(13, '\0')) + ours + data + end, "invalid header (IHDR)"},
        {signature + chunk("IHDR", "") + ours + data + end, "invalid header (IHDR)"},
        {signature + ours + header(3, 2) + data + end, "invalid header (IHDR)"},
        {head + paramsChunk(text, 0, 5) + data + end, "unknown compression method 5 in the parameter chunk"},
        {head + paramsChunk(text, 2) + data + end, "compression flag 2 in the parameter chunk"},
        {head + chunk("iTXt", std::string(paramsPngKeyword) + std::string("\0\0\0", 3)) + data + end,
         "incomplete parameter chunk"},
        {flipped, "wrong check sum in chunk IDAT"},
        {head + ours + end, "no image data (IDAT)"},
        {head + ours + chunk("ID4T", "x") + data + end, "invalid chunk type"},
        {longChunk, "invalid chunk length"},
        {head + ours + data + chunk("IEND", "x"), "invalid end chunk (IEND)"},
        {"\x89PNG", "no PNG signature"},
    };
    for (const BadPng& bad : cases) {
        SCOPED_TRACE(bad.english);
        // A value set beforehand shows that text found before the damage is not handed out.
        std::string found = "before";
        ParamsProblem problem;
        EXPECT_FALSE(paramsTextOfPng(bad.bytes, found, problem));
        EXPECT_EQ(problem.english, damaged + bad.english);
        EXPECT_EQ(problem.german.rfind("Die PNG-Datei ist beschädigt: ", 0), 0u) << problem.german;
        EXPECT_EQ(found, "before");
    }
    // These files are whole as PNGs, so their messages lack the words about damage; what is
    // refused is the parameter chunk: absent, compressed or too large.
    const std::pair<std::string, const char*> refused[] = {
        {head + data + end, "the PNG file holds no Zeltrix parameters"},
        {head + paramsChunk(text, 1) + data + end,
         "the parameter chunk of the PNG file is compressed; only uncompressed ones are read"},
        {head + paramsChunk(std::string(paramsMaxFileBytes + 4096, 'x')) + data + end,
         "the parameter chunk of the PNG file is larger than 1 MiB"},
    };
    for (const auto& [bytes, english] : refused) {
        std::string found;
        ParamsProblem problem;
        EXPECT_FALSE(paramsTextOfPng(bytes, found, problem));
        EXPECT_EQ(problem.english, english);
    }
    ParamsProblem problem;
    // Here flipped only serves as the output string; its damaged picture is no longer needed.
    paramsTextOfPng(head + data + end, flipped, problem);
    EXPECT_EQ(problem.german, "Die PNG-Datei enthält keine Zeltrix-Parameter");
    paramsTextOfPng(head + data + ours, flipped, problem);
    EXPECT_EQ(problem.german, "Die PNG-Datei ist beschädigt: sie ist abgeschnitten (kein IEND)");
}

// A PNG larger than a parameter file may be, its chunk after the image data:
// read through a reader a piece at a time, to its end.
TEST(ParamsPng, ALargePictureIsWalkedInPieces)
{
    const std::string text = writeParams(formulaOfC());
    for (const bool withChunk : {true, false}) {
        const std::string png = png_chunks::noisePng(700, 600, withChunk ? text : "", true);
        // Above 1 MiB, the limit for a parameter file, so the walk must not apply that limit to
        // the picture as a whole.
        ASSERT_GT(png.size(), 1200000u);
        std::string_view rest = png;
        std::size_t largest = 0, total = 0;
        // Hands out the next piece of the PNG and notes the largest request. Once rest is empty it
        // returns 0, which marks the end; a negative result would mean a failed read.
        const ReadBytes read = [&](char* buffer, std::size_t size) {
            largest = std::max(largest, size);
            const std::size_t n = std::min(size, rest.size());
            std::memcpy(buffer, rest.data(), n);
            rest.remove_prefix(n);
            total += n;
            return static_cast<std::ptrdiff_t>(n);
        };
        ParamsRecord record;
        ParamsProblem problem;
        EXPECT_EQ(readParamsFrom(read, record, problem), withChunk ? ParamsRead::Read : ParamsRead::Refused);
        // The bytes handed out must add up to the whole file, with the chunk or without it. The
        // limit on single requests shows that the picture is not loaded in one go.
        EXPECT_EQ(total, png.size());
        EXPECT_LE(largest, std::size_t{65536});
        if (withChunk) {
            EXPECT_EQ(record, formulaOfC());
        } else {
            EXPECT_EQ(problem.english, "the PNG file holds no Zeltrix parameters");
        }
    }
    // A reader that fails is told apart from a refused file.
    const ReadBytes failing = [](char*, std::size_t) { return std::ptrdiff_t{-1}; };
    ParamsRecord record;
    ParamsProblem problem;
    // ReadFailed is a result of its own, so a caller can tell a failing source from content that
    // was read and refused.
    EXPECT_EQ(readParamsFrom(failing, record, problem), ParamsRead::ReadFailed);
}

}  // namespace
