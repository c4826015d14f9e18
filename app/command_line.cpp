#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/options.h"
#include "render/state.h"

namespace {

// The white space of the C locale; a blank in a format matches any run of it.
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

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
    if (mantissaDigits == 0) return 0;

    // The exponent belongs to the number only when it has a digit.
    int64_t exponent = 0;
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
                exponent = std::min(exponent * 10 + (text[j] - '0'), exponentLimit);
                ++j;
            }
            if (negative) exponent = -exponent;
            i = j;
        }
    }

    Real result{};
    const auto [end, error] = std::from_chars(text, text + i, result, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Only a non-zero mantissa can be out of range; magnitude >= 1 overflowed.
        result = order + exponent >= 0 ? std::numeric_limits<Real>::infinity() : Real{0};
    } else if (error != std::errc{} || end != text + i) {
        return 0;
    }
    value = result;
    return i;
}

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

struct Option {
    std::string_view word;
    Target target;
};

void readInto(const char* text, int32_t* target)
{
    scanInt(text, *target);
}

// Any int32 value: one that names no kind is replaced after the scan.
void readInto(const char* text, FractalType* target)
{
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

template <std::size_t N>
void scanLine(const std::string& line, const std::array<Option, N>& options)
{
    const char* text = line.c_str();
    for (std::size_t position = 0; position < line.size(); ++position) {
        // Only a blank starts a new position; a tab does not.
        if (position > 0 && line[position - 1] != ' ') continue;
        for (const Option& option : options) {
            if (line.compare(position, option.word.size(), option.word) != 0) continue;
            const char* number = text + position + option.word.size();
            std::visit([number](auto* target) { readInto(number, target); }, option.target);
        }
    }
}

}  // namespace

std::string trimCommandLine(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    return text.substr(i);
}

std::string commandLineFromArguments(int argc, const char* const* argv, int first)
{
    std::string line;
    for (int i = std::max(first, 0); i < argc; ++i) {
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
    return {{
        {"-w", &width},
        {"-h", &height},
        {"-rfps", &rfps},
        {"-zfps", &zfps},
        {"-n", &workers},
    }};
}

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
            if (length == 0) continue;
            const std::size_t end = std::min(line.size(), position + option.word.size() + length);
            std::fill(read.begin() + static_cast<std::ptrdiff_t>(position),
                      read.begin() + static_cast<std::ptrdiff_t>(end), true);
        }
    }
}

}  // namespace

void scanPass1(const std::string& line)
{
    scanLine(line, pass1Options(windowWidth, windowHeight, renderFps, zoomFps, workerCount));
}

void scanPass2(const std::string& line, FractalState& state)
{
    scanLine(line, pass2Options(state, paletteChoice));
}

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
        if (end > start && std::none_of(read.begin() + static_cast<std::ptrdiff_t>(start),
                                        read.begin() + static_cast<std::ptrdiff_t>(end), [](bool r) { return r; }))
            unused.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return unused;
}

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
