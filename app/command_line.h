#pragma once
// The command line: literal option words followed by a number, in two passes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DeepView;
struct FractalState;

// The argument text after the program name, leading blanks and control
// characters removed; on Linux the arguments joined with single blanks.
std::string commandLineFromArguments(int argc, const char* const* argv, int first = 1);
std::string trimCommandLine(const std::string& text);

// Pass 1: -w, -h, -rfps, -zfps, -n into the shell variables.
void scanPass1(const std::string& line);
// Pass 2: the other fifteen options into the state and paletteChoice.
void scanPass2(const std::string& line, FractalState& state);

// The words of the line (split at blanks) of which no option of either pass
// read a character: no option word matched at the word's start with a
// number after it that scanned, and no number before it reached into it.
// "-iter" and "-x=-0.5" are unused; "-i500x" is used (its number took
// "500"), and so is "500" in "-i 500".
std::vector<std::string> unusedWords(const std::string& line);

// The file the viewer opens at start (UTF-8), empty for none: the word
// after --params, or else the last word no option read that does not start
// with '-'. Double quotes hold a name with blanks together, as Windows
// passes "%1".
std::string fileArgument(const std::string& line);

// The conversions behind "%d", "%lf" and "%f": leading white space skipped,
// '.' as decimal point whatever the locale, the longest number that starts at
// text. Return the characters consumed, 0 when no number starts there.
std::size_t scanInt(const char* text, int32_t& value);
std::size_t scanDouble(const char* text, double& value);
std::size_t scanFloat(const char* text, float& value);

// The texts of the numbers -x, -y and -r read, as the pass-2 scan reads them
// (the last one of each wins; empty when none scanned): what a view deeper
// than doubles resolve is made of.
struct ViewTexts {
    std::string centreX;
    std::string centreY;
    std::string radius;
};
ViewTexts scanViewTexts(const std::string& line);

// Why a view cannot be shown, for the viewer's box (German) and the tools
// (English); empty when it can.
struct ViewProblem {
    // The value at fault: the radius, the kind (with its exponent) or the
    // iteration limit.
    enum class Fault { None, Radius, Kind, Iterations };
    std::string german;
    std::string english;
    Fault fault = Fault::None;
    bool empty() const { return english.empty(); }
};

// The words a problem names its values by: the options, or a file's entries.
struct ViewWords {
    const char* radius = "-r";
    const char* iterations = "-i";
};

// Whether the doubles of the state's view are too fine for a picture of
// width x height: finite, but past the hand-over of doublesResolve for the
// state's kind (a radius of 0 or a subnormal one included). Views too
// coarse or infinite are not.
bool finerThanDoubles(const FractalState& state, int32_t width, int32_t height);

// For a view finerThanDoubles: the deep view of the texts (an empty text
// takes the state's double as it is), or why there is none: a radius not
// above 0, one deeper than 2^deepestRadiusBit, a kind that does not render
// below the double limit, or more than deepMaxIterations iterations. Empty
// with deep unset for views doubles resolve.
ViewProblem deepViewOfTexts(const FractalState& state, const ViewTexts& texts, int32_t width, int32_t height,
                            std::shared_ptr<const DeepView>& deep, const ViewWords& words = {});

// Sets state.deepView from deepViewOfTexts (the view's doubles then become
// its nearest doubles), or clears it; when refused the doubles stay as they
// were read. Returns the refusal.
ViewProblem takeDeepView(FractalState& state, const ViewTexts& texts, int32_t width, int32_t height,
                         const ViewWords& words = {});
