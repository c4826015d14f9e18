/*
 * Turns a command line, joined into one string, into numbers written through pointers, and derives
 * from that string the unread words, the file to open and views finer than doubles hold. scanLine
 * tries a pass's option words at the start and after each blank, then hands the text behind a
 * match to the number scanner its target's type selects. unusedWords repeats the matching on
 * scratch variables and marks the characters taken; fileArgument builds on its result. For deep
 * views the digits are kept as text, and takeDeepView combines them with the state's doubles, kind
 * and limits, which must be filled in before.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/options.h"
#include "base/big_real.h"
#include "base/floatexp.h"
#include "render/deep_view.h"
#include "render/kinds.h"
#include "render/state.h"
#include "view/history.h"

namespace {

// The white space of the C locale; a blank in a format matches any run of it.
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Defined for negative char values too, unlike the C library's isdigit, so the bytes of a UTF-8
// path can be passed as they are.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Needs a terminated string: the closing NUL is no white space and ends the loop.
std::size_t skipWhiteSpace(const char* text)
{
    std::size_t i = 0;
    while (isWhiteSpace(text[i])) ++i;
    return i;
}

// Reads an unsigned decimal number of the form digits [. digits] [e [sign] digits]
// starting at text with at least one mantissa digit, and converts it with
// from_chars, which is locale independent and correctly rounded. Out-of-range
// results become infinity or zero by the decimal magnitude of the text.
template <typename Real>
std::size_t scanUnsignedReal(const char* text, Real& value)
{
    // While the digits are walked, order tracks the power of ten of the first non-zero digit. It
    // matters only when from_chars reports a result out of range.
    std::size_t i = 0;
    std::size_t mantissaDigits = 0;
    // Decimal order of the first non-zero mantissa digit (10^order), kept in
    // 64 bits; it is bounded by the length of the text.
    int64_t order = 0;
    bool nonZeroSeen = false;
    int64_t integerDigitsAfterLead = 0;
    while (isDigit(text[i])) {
        if (nonZeroSeen) {
            ++integerDigitsAfterLead;
        } else if (text[i] != '0') {
            nonZeroSeen = true;
        }
        ++mantissaDigits;
        ++i;
    }
    // For "250" two digits follow the lead, so order is 2. For "0.05" no lead has been seen yet,
    // and the fraction loop sets order to -2.
    if (nonZeroSeen) order = integerDigitsAfterLead;
    if (text[i] == '.') {
        ++i;
        int64_t fractionPosition = 0;
        while (isDigit(text[i])) {
            ++fractionPosition;
            if (!nonZeroSeen && text[i] != '0') {
                nonZeroSeen = true;
                order = -fractionPosition;
            }
            ++mantissaDigits;
            ++i;
        }
    }
    // A lone "." or a letter ends here with value untouched, which callers rely on to keep their
    // defaults.
    if (mantissaDigits == 0) return 0;

    // The exponent belongs to the number only when it has a digit.
    int64_t exponent = 0;
    // Looks ahead with j and moves i only once a digit is found, so "2em" yields 2 and leaves "em"
    // unread.
    if (text[i] == 'e' || text[i] == 'E') {
        std::size_t j = i + 1;
        bool negative = false;
        if (text[j] == '+' || text[j] == '-') {
            negative = text[j] == '-';
            ++j;
        }
        if (isDigit(text[j])) {
            // Saturated well beyond any finite result, still far from overflow.
            constexpr int64_t exponentLimit = int64_t{1} << 40;
            while (isDigit(text[j])) {
                // Capping at each digit keeps the product below ten times 2^40, so an exponent of
                // any length cannot overflow.
                exponent = std::min(exponent * 10 + (text[j] - '0'), exponentLimit);
                ++j;
            }
            if (negative) exponent = -exponent;
            i = j;
        }
    }

    Real result{};
    const auto [end, error] = std::from_chars(text, text + i, result, std::chars_format::general);
    // from_chars leaves result unchanged in this case, so the direction comes from the digits:
    // "1e400" has order 0 plus 400 and becomes infinity, "0.001e-400" has -3 minus 400 and becomes
    // zero.
    if (error == std::errc::result_out_of_range) {
        // Only a non-zero mantissa can be out of range; magnitude >= 1 overflowed.
        result = order + exponent >= 0 ? std::numeric_limits<Real>::infinity() : Real{0};
    } else if (error != std::errc{} || end != text + i) {
        return 0;
    }
    value = result;
    return i;
}

// Takes the sign itself because from_chars accepts no leading plus. Without a digit it returns 0
// even if blanks or a sign were passed, and value stays as it was. Words such as "inf" and "nan"
// do not scan, since a digit or point must come first; "-0" keeps its negative zero.
template <typename Real>
std::size_t scanReal(const char* text, Real& value)
{
    std::size_t i = skipWhiteSpace(text);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    Real magnitude{};
    const std::size_t used = scanUnsignedReal(text + i, magnitude);
    if (used == 0) return 0;
    value = negative ? -magnitude : magnitude;
    return i + used;
}

using Target = std::variant<int32_t*, FractalType*, double*, float*>;

// The word is compared literally, and the type held in target decides which conversion reads the
// number behind it. The target is borrowed and must outlive the scan.
struct Option {
    std::string_view word;
    Target target;
};

// The overloads are picked by std::visit from the pointer type. A scan that finds no number leaves
// the target alone, so the earlier value or default stands.
void readInto(const char* text, int32_t* target)
{
    scanInt(text, *target);
}

// Any int32 value: one that names no kind is replaced after the scan.
void readInto(const char* text, FractalType* target)
{
    // Starts from the present kind so that a failed scan writes the same value back.
    int32_t value = *target;
    scanInt(text, value);
    *target = static_cast<FractalType>(value);
}

void readInto(const char* text, double* target)
{
    scanDouble(text, *target);
}

void readInto(const char* text, float* target)
{
    scanFloat(text, *target);
}

// Tries each option at each position without stopping at a match, so a repeated option overwrites
// the earlier one. Words that are prefixes of longer ones sort themselves out: at "-rfps 30" the
// word "-r" matches as well, but "fps 30" is no number and nothing is written.
template <std::size_t N>
void scanLine(const std::string& line, const std::array<Option, N>& options)
{
    // The scanners take no length; they stop at the terminator that c_str guarantees.
    const char* text = line.c_str();
    for (std::size_t position = 0; position < line.size(); ++position) {
        // Only a blank starts a new position; a tab does not.
        if (position > 0 && line[position - 1] != ' ') continue;
        for (const Option& option : options) {
            // compare cuts its range at the end of the line, so an option word truncated there
            // does not match and nothing beyond the line is read.
            if (line.compare(position, option.word.size(), option.word) != 0) continue;
            const char* number = text + position + option.word.size();
            std::visit([number](auto* target) { readInto(number, target); }, option.target);
        }
    }
}

}  // namespace

// Blanks at the end are kept; a text of nothing but blanks and control characters becomes empty.
std::string trimCommandLine(const std::string& text)
{
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative, count
    // as control characters and cost a name its first letters.
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    return text.substr(i);
}

std::string commandLineFromArguments(int argc, const char* const* argv, int first)
{
    std::string line;
    for (int i = std::max(first, 0); i < argc; ++i) {
        // The separator depends on the index and not on the text so far, so an empty or null
        // argument still leaves its blank: "-w", "", "640" becomes "-w" and "640" with two blanks
        // between.
        if (i > std::max(first, 0)) line += ' ';
        if (argv[i] != nullptr) line += argv[i];
    }
    return trimCommandLine(line);
}

namespace {

// The option words of each pass and where their numbers go; the scanners and
// unusedWords take them from here.
std::array<Option, 5> pass1Options(int32_t& width, int32_t& height, int32_t& rfps, int32_t& zfps, int32_t& workers)
{
    // The array holds addresses of the caller's variables and is valid only as long as they are.
    return {{
        {"-w", &width},
        {"-h", &height},
        {"-rfps", &rfps},
        {"-zfps", &zfps},
        {"-n", &workers},
    }};
}

// "-f" and "-t" share one target, so whichever stands later in the line decides the kind. The
// pointers lead into state, which must stay in place while the options are used.
std::array<Option, 15> pass2Options(FractalState& state, int32_t& palette)
{
    FractalParams& params = state.params;
    return {{
        {"-f", &params.type},
        {"-t", &params.type},
        {"-e", &params.exponent},
        {"-sx", &params.seedX},
        {"-sy", &params.seedY},
        {"-i", &params.maxIterations},
        {"-b", &params.bailout},
        {"-p", &params.periodicityCheck},
        {"-x", &state.centreX},
        {"-y", &state.centreY},
        {"-r", &state.radius},
        {"-c", &palette},
        {"-m", &state.intensity},
        {"-a", &state.cycleStep},
        {"-z", &state.zoomAnimationMode},
    }};
}

// The characters the number after an option takes, 0 when none scans.
std::size_t numberLength(const char* text, const Target& target)
{
    // The target serves only to choose the type; nothing is written through it. FractalType takes
    // the integer branch, matching readInto, so the characters counted here are those the real
    // scan consumes.
    return std::visit(
        [text](auto* into) -> std::size_t {
            using T = std::remove_pointer_t<decltype(into)>;
            if constexpr (std::is_same_v<T, double>) {
                double value = 0.0;
                return scanDouble(text, value);
            } else if constexpr (std::is_same_v<T, float>) {
                float value = 0.0f;
                return scanFloat(text, value);
            } else {
                int32_t value = 0;
                return scanInt(text, value);
            }
        },
        target);
}

// Marks the characters an option read at each position: its word and its
// number, white space before the number included.
template <std::size_t N>
void markRead(const std::string& line, const std::array<Option, N>& options, std::vector<bool>& read)
{
    for (std::size_t position = 0; position < line.size(); ++position) {
        if (position > 0 && line[position - 1] != ' ') continue;
        for (const Option& option : options) {
            if (line.compare(position, option.word.size(), option.word) != 0) continue;
            const std::size_t length = numberLength(line.c_str() + position + option.word.size(), option.target);
            // Keeps "-rfps" from being marked as read by "-r": the word matches but no number
            // follows it.
            if (length == 0) continue;
            // The length counts from behind the word: "-i 500" at position 0 has a word of 2 and a
            // length of 4, so characters 0 to 5 are marked.
            const std::size_t end = std::min(line.size(), position + option.word.size() + length);
            std::fill(read.begin() + static_cast<std::ptrdiff_t>(position),
                      read.begin() + static_cast<std::ptrdiff_t>(end), true);
        }
    }
}

}  // namespace

// The targets are globals, and options that are absent leave them at their present values.
void scanPass1(const std::string& line)
{
    scanLine(line, pass1Options(windowWidth, windowHeight, renderFps, zoomFps, workerCount));
}

void scanPass2(const std::string& line, FractalState& state)
{
    scanLine(line, pass2Options(state, paletteChoice));
}

// Runs the matching of both passes over one array of marks. The variables and the scratch state
// only lend their addresses, so calling this changes no setting.
std::vector<std::string> unusedWords(const std::string& line)
{
    int32_t width = 0, height = 0, rfps = 0, zfps = 0, workers = 0, palette = 0;
    FractalState scratch;
    std::vector<bool> read(line.size(), false);
    markRead(line, pass1Options(width, height, rfps, zfps, workers), read);
    markRead(line, pass2Options(scratch, palette), read);
    std::vector<std::string> unused;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        // A run of blanks yields empty words, which the first test drops. One marked character is
        // enough to make a word used.
        if (end > start && std::none_of(read.begin() + static_cast<std::ptrdiff_t>(start),
                                        read.begin() + static_cast<std::ptrdiff_t>(end), [](bool r) { return r; }))
            unused.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return unused;
}

// Splits the line anew because the words here may be quoted, and asks unusedWords whether an
// unquoted one was consumed. In "-w 640 pic.zeltrix" the 640 was read by -w, so pic.zeltrix is the
// file.
std::string fileArgument(const std::string& line)
{
    const std::vector<std::string> unused = unusedWords(line);
    std::string file;
    bool afterParams = false;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::string word;
        bool quoted = false;
        bool hadQuotes = false;
        // A blank ends the word only outside quotes; the quote characters themselves are dropped
        // from it.
        while (i < line.size() && (quoted || line[i] != ' ')) {
            if (line[i] == '"') {
                quoted = !quoted;
                hadQuotes = true;
            } else {
                word += line[i];
            }
            ++i;
        }
        // Returned at once, before the tests below, so a name after --params may start with '-' or
        // look like a number an option took.
        if (afterParams) return word;
        afterParams = word == "--params";
        // No number is quoted; an unquoted word counts only where no option read it.
        const bool read =
            !hadQuotes && std::find(unused.begin(), unused.end(), line.substr(start, i - start)) == unused.end();
        // The last candidate wins, since later words overwrite file. Quotes allow a name that
        // begins with '-', which would otherwise be passed over as an option.
        if (!afterParams && !read && !word.empty() && (hadQuotes || word[0] != '-')) file = word;
    }
    return file;
}

// Out-of-range numbers saturate instead of wrapping, while their digits are still consumed.
std::size_t scanInt(const char* text, int32_t& value)
{
    std::size_t i = skipWhiteSpace(text);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (!isDigit(text[i])) return 0;
    // Accumulate the magnitude saturated just past the int32 range.
    constexpr int64_t limit = int64_t{INT32_MAX} + 1;
    // The cap of 2147483648 is one above INT32_MAX so that INT32_MIN stays reachable:
    // "-9999999999" stops at that magnitude and gives -2147483648, and the same digits without a
    // sign are clamped to 2147483647.
    int64_t magnitude = 0;
    while (isDigit(text[i])) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), limit);
        ++i;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
    return i;
}

std::size_t scanDouble(const char* text, double& value)
{
    return scanReal(text, value);
}

std::size_t scanFloat(const char* text, float& value)
{
    return scanReal(text, value);
}

ViewTexts scanViewTexts(const std::string& line)
{
    // The positions and words of scanLine, with pass 2's conversion for them.
    ViewTexts texts;
    const std::array<std::pair<std::string_view, std::string*>, 3> words{{
        {"-x", &texts.centreX},
        {"-y", &texts.centreY},
        {"-r", &texts.radius},
    }};
    const char* text = line.c_str();
    for (std::size_t position = 0; position < line.size(); ++position) {
        if (position > 0 && line[position - 1] != ' ') continue;
        for (const auto& [word, target] : words) {
            if (line.compare(position, word.size(), word) != 0) continue;
            const char* number = text + position + word.size();
            double value = 0.0;
            // The double is thrown away; the conversion only measures how many characters belong
            // to the number.
            const std::size_t used = scanDouble(number, value);
            if (used == 0) continue;
            // used includes the white space: for "  -0.75" it is 7 with 2 blanks, so the 5
            // characters "-0.75" are stored.
            const std::size_t blanks = skipWhiteSpace(number);
            target->assign(number + blanks, used - blanks);
        }
    }
    return texts;
}

namespace {

// A value quoted in a message, cut so that a long one stays readable.
std::string quoted(const std::string& text)
{
    constexpr std::size_t most = 40;
    return text.size() <= most ? text : text.substr(0, most) + "…";
}

// Decimal places of the text's last digit: 3 for "1.5e-2", 0 for "15e2".
int64_t decimalPlaces(std::string_view text)
{
    // "1.5e-2" has the mantissa "1.5" with one digit behind the point and the exponent -2, giving
    // 1 + 2. For "15e2" the difference is -2, which the final max raises to 0.
    const std::size_t mark = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, mark);
    const std::size_t point = mantissa.find('.');
    const auto fraction = static_cast<int64_t>(point == std::string_view::npos ? 0 : mantissa.size() - point - 1);
    int64_t exponent = 0;
    if (mark != std::string_view::npos) {
        // Saturated far beyond any view; the scan gave it digits.
        std::size_t i = mark + 1;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
        if (negative) exponent = -exponent;
    }
    return std::max<int64_t>(fraction - exponent, 0);
}

// Looks at the mantissa alone, so "0e5" counts as zero. This tells a written zero from a tiny
// number that became zero in a double.
bool hasNonZeroDigit(std::string_view text)
{
    const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
    return mantissa.find_first_of("123456789") != std::string_view::npos;
}

// Far below the finest pixel of the deepest view: digits beyond it cannot move
// a pixel, and reading them would only cost time.
constexpr int64_t finestCentreBit = -200000;

// Chooses how many binary places to parse; without a text the double is taken exactly.
BigReal centreOf(const std::string& text, double value, int64_t stepBit)
{
    if (text.empty()) return BigReal::fromDouble(value);
    // 3.33 is slightly more than the bits in a decimal digit, and 8 bits are added as margin: 20
    // places need 67 bits and give -75.
    const int64_t digitsBit = -static_cast<int64_t>(std::ceil(3.33 * static_cast<double>(decimalPlaces(text)))) - 8;
    // The max stops very long texts at finestCentreBit; the min still demands 64 bits below the
    // pixel step. With a step bit of -100 and -75 from the digits, parsing goes down to -164.
    const int64_t lastBit = std::min(stepBit - 64, std::max(digitsBit, finestCentreBit));
    // Only an exponent beyond every view fails, which leaves the double.
    const std::optional<BigReal> centre = BigReal::parse(text, lastBit);
    return centre.has_value() ? *centre : BigReal::fromDouble(value);
}

// to_chars without a precision writes the fewest digits that read back to the same double,
// whatever the locale.
std::string shortestText(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

// "5e-19729"-style text of 2^bit.
std::string powerOfTwoText(int64_t bit)
{
    // 0.5 times 2^(bit + 1) is 2^bit, with the mantissa at one half.
    return scientificText(FloatExp{0.5, bit + 1}, 1);
}

}  // namespace

// Divides by height, so callers must rule out 0 first, as deepViewOfTexts does.
bool finerThanDoubles(const FractalState& state, int32_t width, int32_t height)
{
    const double step = (state.radius + state.radius) / static_cast<double>(height);
    const double halfWidth = (static_cast<double>(width) * step) * 0.5;
    const double halfHeight = (static_cast<double>(height) * step) * 0.5;
    // Infinite or NaN values, and centres whose edges would overflow, are turned away here because
    // more precision would not help them.
    if (!std::isfinite(state.centreX) || !std::isfinite(state.centreY) || !std::isfinite(step) ||
        !std::isfinite(std::fabs(state.centreX) + std::fabs(halfWidth)) ||
        !std::isfinite(std::fabs(state.centreY) + std::fabs(halfHeight)))
        return false;
    return !doublesResolve(state.params, state.centreX, state.centreY, state.radius, width, height);
}

// The refusals are tested in a fixed order: radius, depth, kind, iterations. deep is cleared first
// and set last, so it is filled only when the returned problem is empty.
ViewProblem deepViewOfTexts(const FractalState& state, const ViewTexts& texts, int32_t width, int32_t height,
                            std::shared_ptr<const DeepView>& deep, const ViewWords& words)
{
    deep.reset();
    if (width < 1 || height < 1 || !finerThanDoubles(state, width, height)) return {};
    const std::string radiusText = texts.radius.empty() ? shortestText(state.radius) : texts.radius;
    const std::string given = std::string(words.radius) + " " + quoted(radiusText);
    std::optional<FloatExp> radius =
        texts.radius.empty() ? std::optional<FloatExp>(toFloatExp(state.radius)) : parseFloatExp(texts.radius);
    // npos is the largest position, which makes one comparison do: "-1" gives 0 < npos and is
    // negative, "1e-5" gives 2 < 1 and is not, and "5" compares npos with itself.
    const bool negative = radiusText.find('-') < radiusText.find_first_of("eE");
    // Only an exponent beyond every view fails to read; its sign says which way.
    if (!radius.has_value()) radius = FloatExp{negative ? -0.5 : 0.5, hasNonZeroDigit(radiusText) ? INT64_MIN / 2 : 0};
    // A written zero must not reach the depth test as a tiny radius; it is refused as no radius
    // instead.
    if (!hasNonZeroDigit(radiusText) || radius->m == 0.0) radius = FloatExp{};
    if (!(radius->m > 0.0))
        return {given + " ist kein Radius: unter der Grenze der Gleitkommazahlen muss er größer als 0 sein.",
                given + " is no radius: below the double limit it must be above 0", ViewProblem::Fault::Radius};
    if (radius->e - 1 < deepestRadiusBit)
        return {given + " ist tiefer als die tiefste Ansicht (Radius 2^" + std::to_string(deepestRadiusBit) +
                    ", etwa " + powerOfTwoText(deepestRadiusBit) + ").",
                given + " is deeper than the deepest view (a radius of 2^" + std::to_string(deepestRadiusBit) +
                    ", about " + powerOfTwoText(deepestRadiusBit) + ")",
                ViewProblem::Fault::Radius};
    const FractalParams& params = state.params;
    if (!rendersDeep(params)) {
        const FractalKind* kind = fractalKind(params.type);
        const std::string number = std::to_string(params.type);
        const bool power = kind != nullptr && kind->usesExponent;
        const std::string exponent = std::to_string(params.exponent);
        return {"Die Ansicht ist tiefer, als Fraktalart " + number + (power ? " mit Exponent " + exponent : "") +
                    " sie zeigen kann: unter die Grenze der Gleitkommazahlen gehen nur die Arten 1 bis 6 (3 und 6 mit "
                    "den Exponenten 2 bis 6).",
                "the view is deeper than kind " + number + (power ? " with exponent " + exponent : "") +
                    " can show: only kinds 1 to 6 (3 and 6 with exponents 2 to 6) go below the double limit",
                ViewProblem::Fault::Kind};
    }
    if (params.maxIterations > deepIterationLimit(params)) {
        const std::string limit = std::to_string(deepIterationLimit(params));
        const std::string iterations = std::string(words.iterations) + " " + std::to_string(params.maxIterations);
        return {iterations + ": unter der Grenze der Gleitkommazahlen höchstens " + limit + " Iterationen.",
                iterations + ": at most " + limit + " iterations below the double limit",
                ViewProblem::Fault::Iterations};
    }
    auto view = std::make_shared<DeepView>();
    view->radius = *radius;
    // The radius has to be in the view already, because the pixel step that sets the centre's
    // precision is computed from it.
    const int64_t stepBit = deepStep(*view, height).e;
    view->centreX = centreOf(texts.centreX, state.centreX, stepBit);
    view->centreY = centreOf(texts.centreY, state.centreY, stepBit);
    deep = std::move(view);
    return {};
}

ViewProblem takeDeepView(FractalState& state, const ViewTexts& texts, int32_t width, int32_t height,
                         const ViewWords& words)
{
    std::shared_ptr<const DeepView> deep;
    ViewProblem problem = deepViewOfTexts(state, texts, width, height, deep, words);
    // Assigned even when empty, so a deep view left from an earlier view does not survive a
    // refusal or a coarser view.
    state.deepView = deep;
    // Must follow deepViewOfTexts, which reads these doubles where a text is empty. They now hold
    // the rounded deep values.
    if (deep) {
        state.centreX = deep->centreX.toDouble();
        state.centreY = deep->centreY.toDouble();
        state.radius = toDouble(deep->radius);
    }
    return problem;
}
