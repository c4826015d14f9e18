/*
 * Turns a fractal state into lines of text and back, and takes the same text out of a PNG's text
 * chunk. Writing goes from the state through a ParamsRecord to the text; reading goes from raw
 * bytes, through the chunk walk when they begin as a PNG, to readParams and a record, which
 * applyParams then puts into a state. One table of entries drives the writer, the reader and the
 * command line form, so a parameter's word and field are joined in one place. Refusals are put
 * into a ParamsProblem in German and English, and the caller's record changes only when the whole
 * input was accepted.
 */
#include "app/params_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include "app/command_line.h"
#include "colour/gradient.h"
#include "formula/evaluate.h"
#include "formula/text_encoding.h"
#include "formula/tokenizer.h"
#include "render/deep_view.h"
#include "render/kinds.h"
#include "render/state.h"

namespace {

// The space at the end belongs to the match: readParams takes what follows these bytes as the
// version.
constexpr std::string_view firstLineWord = "Zeltrix parameters ";

using IntField = int32_t ParamsRecord::*;
using DoubleField = double ParamsRecord::*;
using FloatField = float ParamsRecord::*;
// A tag without data: the formula is converted and checked rather than copied through a member
// pointer. valueText and readValue reach it last, after the other three alternatives did not
// match.
struct FormulaField {};
using Field = std::variant<IntField, DoubleField, FloatField, FormulaField>;

struct Entry {
    std::string_view word;
    std::string_view option;  // the command line's word for it
    Field field;
    // Both bounds are allowed values, and they are tested for an IntField alone. The defaults
    // admit every int32_t.
    int32_t low = INT32_MIN;
    int32_t high = INT32_MAX;
};

// In the order they are written.
const std::array<Entry, 14> entries{{
    {"kind", "-t", &ParamsRecord::kind, 0, 9},
    {"exponent", "-e", &ParamsRecord::exponent},
    {"seed-x", "-sx", &ParamsRecord::seedX},
    {"seed-y", "-sy", &ParamsRecord::seedY},
    {"centre-x", "-x", &ParamsRecord::centreX},
    {"centre-y", "-y", &ParamsRecord::centreY},
    {"radius", "-r", &ParamsRecord::radius},
    {"iterations", "-i", &ParamsRecord::iterations},
    {"bailout", "-b", &ParamsRecord::bailout},
    {"cycle-test", "-p", &ParamsRecord::cycleTest},
    {"colour", "-c", &ParamsRecord::preset, 0, presetCount - 1},
    {"intensity", "-m", &ParamsRecord::intensity},
    {"cycle-step", "-a", &ParamsRecord::cycleStep},
    {"formula", "", FormulaField{}},
}};

// These two positions depend on the table's order: kind has to stay first and formula last.
// readParams uses them to excuse a missing formula and to find the line that gave the kind.
constexpr std::size_t formulaEntry = entries.size() - 1;
constexpr std::size_t kindEntry = 0;

// Shortest text that reads back to the same bits; infinity as the command
// line writes it, since "inf" is no decimal number.
template <typename Real>
std::string numberText(Real value)
{
    if (std::isinf(value)) return value < 0 ? "-1e999" : "1e999";
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer has room to spare.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string("nan");
}

// The texts of a deep view stand in for its doubles.
const std::string* deepText(const ParamsRecord& record, const Entry& entry)
{
    // Stays null for the other entries, and an empty text counts as none, so valueText then falls
    // back to the number. The result points into record and is good only while that text stays
    // unchanged.
    const std::string* text = nullptr;
    if (entry.word == "centre-x") text = &record.deep.centreX;
    if (entry.word == "centre-y") text = &record.deep.centreY;
    if (entry.word == "radius") text = &record.deep.radius;
    return text != nullptr && !text->empty() ? text : nullptr;
}

// One text is enough to make the record deep, which decides the version writeParams puts in the
// first line.
bool isDeep(const ParamsRecord& record)
{
    return !record.deep.centreX.empty() || !record.deep.centreY.empty() || !record.deep.radius.empty();
}

std::string valueText(const ParamsRecord& record, const Entry& entry)
{
    // Has to come first: the centre and radius are DoubleFields as well, and would otherwise be
    // written with a double's digits only.
    if (const std::string* text = deepText(record, entry)) return *text;
    // get_if gives a pointer to the stored member pointer, hence two stars: one fetches the member
    // pointer, the other applies it to record.
    if (const auto* field = std::get_if<IntField>(&entry.field)) return std::to_string(record.**field);
    if (const auto* field = std::get_if<DoubleField>(&entry.field)) return numberText(record.**field);
    if (const auto* field = std::get_if<FloatField>(&entry.field)) return numberText(record.**field);
    return utf8FromFormulaText(record.formula);
}

// A value quoted in a message, cut so that an overlong one stays readable.
std::string shown(std::string_view value)
{
    constexpr std::size_t most = 40;
    if (value.size() <= most) return std::string(value);
    // Starts at the first byte to be dropped and steps back while that byte continues a character.
    // With a three-byte character in bytes 39 to 41, byte 40 is a continuation and byte 39 is not,
    // so cut becomes 39 and the character is left out whole.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return std::string(value.substr(0, cut)) + "…";
}

bool refuse(ParamsProblem& problem, int32_t line, const std::string& german, const std::string& english)
{
    problem.line = line;
    problem.german = line > 0 ? "Zeile " + std::to_string(line) + ": " + german : german;
    problem.english = line > 0 ? "line " + std::to_string(line) + ": " + english : english;
    return false;
}

bool isBlank(char c)
{
    // A carriage return is not blank here; readParams takes off the one before a line feed itself.
    return c == ' ' || c == '\t';
}

// The result is a view into the same bytes, empty when there was nothing but blanks.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A number that is too large is kept apart from text that is no number, because readParams answers
// the two differently for the version.
enum class IntRead { Ok, NotNumber, OutOfRange };

// Writes out only when the result is Ok. 3000000000 fits the 64-bit number but not int32_t and is
// OutOfRange; 20 nines do not fit 64 bits either and give the same answer through from_chars' own
// error.
IntRead readInt(std::string_view value, int32_t& out)
{
    // from_chars takes no '+'; a '-' only before a digit.
    if (value.empty() || !(value[0] == '-' || (value[0] >= '0' && value[0] <= '9'))) return IntRead::NotNumber;
    int64_t wide = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), wide);
    // Tested before the range, so that digits with something behind them are NotNumber however
    // large they are. A lone '-' ends here too, since from_chars then uses no character.
    if (end != value.data() + value.size()) return IntRead::NotNumber;
    if (error == std::errc::result_out_of_range || (error == std::errc{} && (wide < INT32_MIN || wide > INT32_MAX)))
        return IntRead::OutOfRange;
    if (error != std::errc{}) return IntRead::NotNumber;
    out = static_cast<int32_t>(wide);
    return IntRead::Ok;
}

// The command line's own conversion; the whole value must be the number.
template <typename Real>
bool readReal(std::string_view value, Real& out)
{
    if (value.empty() || isBlank(value[0])) return false;
    const std::string text(value);  // the scanners read up to a NUL
    // Scanned into a local first, so that out keeps its value when the text is refused.
    Real number{};
    std::size_t used = 0;
    if constexpr (std::is_same_v<Real, double>) {
        used = scanDouble(text.c_str(), number);
    } else {
        used = scanFloat(text.c_str(), number);
    }
    // Anything left over refuses the value. A NUL inside it does as well, because the scan ends
    // there while text.size() counts on.
    if (used != text.size()) return false;
    out = number;
    return true;
}

// What readValue needs to know of a formula: whether it is accepted, whether c occurs in it, and
// the first complaint.
struct FormulaCheck {
    bool valid = false;
    bool withC = false;
    std::string message;
};

FormulaCheck checkFormula(const std::string& text)
{
    FormulaCheck check;
    TokenList tokens;
    tokenizeFormula(text, tokens);
    // Looked up before c is substituted, while the tokens are still those of the text.
    check.withC = std::any_of(tokens.begin(), tokens.end(), [](const FormulaToken& t) { return t.kind == 'c'; });
    // The check needs no real point or seed: c and z both get the sample value {1.0, 1.0}.
    substituteVariable('c', tokens, {1.0, 1.0});
    substituteVariable('z', tokens, {1.0, 1.0});
    check.valid = validateTokens(tokens, [&check](const std::string&, const std::string& message) {
        // The callback may report more than once; the first message is kept and later ones are
        // dropped.
        if (check.message.empty()) check.message = message;
    });
    return check;
}

// One entry's value into record; false with problem when it is refused.
bool readValue(const Entry& entry, std::string_view value, int32_t line, ParamsRecord& record, bool& formulaWithC,
               ParamsProblem& problem)
{
    if (const auto* field = std::get_if<IntField>(&entry.field)) {
        int32_t number = 0;
        const IntRead read = readInt(value, number);
        if (read == IntRead::NotNumber)
            return refuse(problem, line, "„" + shown(value) + "“ ist keine ganze Zahl",
                          shown(value) + " is no whole number");
        // For an OutOfRange result number is still 0, so that case is asked about first. "kind 10"
        // is read correctly but lies above the table's 9, which gives "10 is outside 0 to 9".
        if (read == IntRead::OutOfRange || number < entry.low || number > entry.high)
            return refuse(
                problem, line,
                "„" + shown(value) + "“ liegt außerhalb von " + std::to_string(entry.low) + " bis " +
                    std::to_string(entry.high),
                shown(value) + " is outside " + std::to_string(entry.low) + " to " + std::to_string(entry.high));
        record.** field = number;
        return true;
    }
    // Returns the false of refuse, so that in the returns below it runs, and fills problem, only
    // when readReal failed.
    const auto notDecimal = [&] {
        return refuse(problem, line, "„" + shown(value) + "“ ist keine Dezimalzahl",
                      shown(value) + " is no decimal number");
    };
    if (const auto* field = std::get_if<DoubleField>(&entry.field))
        return readReal(value, record.**field) || notDecimal();
    if (const auto* field = std::get_if<FloatField>(&entry.field))
        return readReal(value, record.**field) || notDecimal();
    // Converted before the check, so that the text which was checked is the very text stored in
    // the record.
    const std::string formula = formulaTextFromUtf8(std::string(value));
    const FormulaCheck check = checkFormula(formula);
    if (!check.valid)
        return refuse(problem, line, "Formel abgelehnt: " + check.message, "formula refused: " + check.message);
    record.formula = formula;
    // Handed out instead of judged here, since the kind may stand further down in the file.
    // readParams compares the two once every line has been read.
    formulaWithC = check.withC;
    return true;
}

// The longest line allowed for the line's entry: the centres of the deepest
// views need more than the others, and the formula may take the whole file.
std::size_t lineLimit(std::string_view content)
{
    const std::string_view entry = trimmed(content);
    // A line without a blank gives npos, which min turns into the whole length, so a word standing
    // alone is still recognised.
    const std::string_view word = entry.substr(0, std::min(entry.find_first_of(" \t"), entry.size()));
    // readParams has already refused a text above this size, so a formula line cannot reach its
    // limit.
    if (word == "formula") return paramsMaxFileBytes;
    if (word == "centre-x" || word == "centre-y") return paramsMaxCentreLineBytes;
    return paramsMaxLineBytes;
}

}  // namespace

// The line numbers a record carries are left out, so two files with the same values in another
// order or with other comments give equal records.
bool ParamsRecord::operator==(const ParamsRecord& other) const
{
    // Reals are compared by their bits: a NaN equals the same NaN, which == would deny, and 0.0
    // differs from -0.0, which are written differently.
    const auto same = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return kind == other.kind && exponent == other.exponent && same(seedX, other.seedX) && same(seedY, other.seedY) &&
           same(centreX, other.centreX) && same(centreY, other.centreY) && same(radius, other.radius) &&
           iterations == other.iterations && same(bailout, other.bailout) && cycleTest == other.cycleTest &&
           preset == other.preset && same(intensity, other.intensity) && cycleStep == other.cycleStep &&
           formula == other.formula && deep.centreX == other.deep.centreX && deep.centreY == other.deep.centreY &&
           deep.radius == other.deep.radius;
}

// The preset and the formula's text come from the caller, since params holds the formula as a
// TokenList and no text to write.
ParamsRecord paramsOfState(const FractalState& state, int32_t preset, const std::string& formulaText)
{
    ParamsRecord record;
    const FractalParams& params = state.params;
    record.kind = params.type;
    record.exponent = params.exponent;
    record.seedX = params.seedX;
    record.seedY = params.seedY;
    record.centreX = state.centreX;
    record.centreY = state.centreY;
    record.radius = state.radius;
    record.iterations = params.maxIterations;
    record.bailout = params.bailout;
    record.cycleTest = params.periodicityCheck;
    record.preset = preset;
    record.intensity = state.intensity;
    record.cycleStep = state.cycleStep;
    record.formula = formulaText;
    if (state.deepView) {
        const DeepView& view = *state.deepView;
        // When height and the band's pictureHeight differ, the larger one sets the number of
        // digits, so a state for part of a picture does not write a coarser centre.
        const int32_t height = std::max(state.height, state.band.pictureHeight);
        // Twenty digits are added to what centreDigits asks for: 50 would become 70.
        const int64_t digits = centreDigits(view, height) + 20;
        record.deep = {view.centreX.toDecimal(digits), view.centreY.toDecimal(digits), scientificText(view.radius, 17)};
        // The doubles a reader takes from these texts.
        scanDouble(record.deep.centreX.c_str(), record.centreX);
        // These replace the doubles copied from the state above. readReal scans the same texts in
        // the same way, so a record read back from the file agrees with this one in them.
        scanDouble(record.deep.centreY.c_str(), record.centreY);
        scanDouble(record.deep.radius.c_str(), record.radius);
    }
    return record;
}

std::string writeParams(const ParamsRecord& record)
{
    // A record without deep texts is written as version 1, from which a reader takes the doubles
    // alone.
    std::string text = std::string(firstLineWord) + (isDeep(record) ? std::to_string(paramsDeepVersion) : "1") + "\n";
    for (const Entry& entry : entries) {
        // readParams refuses an entry without a value but accepts a file without a formula entry,
        // so an empty formula has to be left out altogether.
        if (std::holds_alternative<FormulaField>(entry.field) && record.formula.empty()) continue;
        std::string value = valueText(record, entry);
        // A line break would end the entry; '?' is refused as the formula.
        std::replace_if(
            value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
        text += std::string(entry.word) + " " + value + "\n";
    }
    return text;
}

std::string writeParams(const FractalState& state, int32_t preset, const std::string& formulaText)
{
    return writeParams(paramsOfState(state, preset, formulaText));
}

// Lines are handled strictly in order and the first fault ends the reading. Tests that need the
// whole file, for missing entries and for a formula that does not suit the kind, come after the
// loop.
bool readParams(std::string_view text, ParamsRecord& record, ParamsProblem& problem)
{
    if (text.size() > paramsMaxFileBytes)
        return refuse(problem, 0, "Die Datei ist größer als 1 MiB", "the file is larger than 1 MiB");
    // Notepad's byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    // Filled in place of the caller's record, which a refusal therefore leaves untouched.
    ParamsRecord read;
    int32_t version = 0;
    // The line each entry was found in, by its index in the table. Lines count from 1, so 0 means
    // not seen.
    std::array<int32_t, entries.size()> seenAt{};
    bool formulaWithC = false;
    int32_t line = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        // Blank lines and comments are counted too, so the number in a message is the one an
        // editor shows.
        ++line;
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) end = text.size();
        std::string_view content = text.substr(position, end - position);
        // Steps over the line feed. After a last line without one, position is size + 1 and the
        // loop ends; after a final line feed it is exactly size, so no empty extra line is
        // counted.
        position = end + 1;
        // Takes one carriage return for files with CR LF endings. Any other one in the line is
        // refused below as a control character.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        const std::size_t most = lineLimit(content);
        if (content.size() > most) {
            const std::string bytes = std::to_string(most);
            return refuse(problem, line, "Die Zeile ist länger als " + bytes + " Bytes",
                          "longer than " + bytes + " bytes");
        }
        // Runs before comments are skipped, so control characters are refused in those as well.
        for (const char c : content) {
            if (c == '\0') return refuse(problem, line, "Nullbyte in der Zeile", "NUL byte");
            // Without the cast, the bytes of a UTF-8 character would be negative where char is
            // signed, and would be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return refuse(problem, line, "Steuerzeichen in der Zeile", "control character");
        }

        if (line == 1) {
            if (content.substr(0, firstLineWord.size()) != firstLineWord)
                return refuse(problem, line, "Keine Zeltrix-Parameterdatei", "not a Zeltrix parameter file");
            const std::string_view versionText = trimmed(content.substr(firstLineWord.size()));
            const IntRead versionRead = readInt(versionText, version);
            // A version such as 99999999999 does not fit int32_t; it is raised to INT32_MAX so
            // that the message says "newer" and not "no parameter file". The first character can
            // be looked at because OutOfRange implies a value that is not empty.
            if (versionRead == IntRead::OutOfRange && versionText[0] != '-')
                version = INT32_MAX;  // newer by far
            else if (versionRead != IntRead::Ok || version < 1)
                return refuse(problem, line, "Keine Zeltrix-Parameterdatei", "not a Zeltrix parameter file");
            if (version > paramsVersion)
                return refuse(problem, line,
                              "Version " + shown(versionText) + " ist neuer als dieses Programm (es kennt Version " +
                                  std::to_string(paramsVersion) + ")",
                              "version " + shown(versionText) + " is newer than this program knows (version " +
                                  std::to_string(paramsVersion) + ")");
            continue;
        }

        const std::string_view entryText = trimmed(content);
        // A '#' opens a comment only at the start of a line. Behind a value it is part of the
        // value, so "kind 5 # note" is refused as no whole number.
        if (entryText.empty() || entryText[0] == '#') continue;
        // A word alone has no blank after it; wordEnd is then the full length and value is empty,
        // which is reported below.
        const std::size_t wordEnd = std::min(entryText.find_first_of(" \t"), entryText.size());
        const std::string_view word = entryText.substr(0, wordEnd);
        const std::string_view value = trimmed(entryText.substr(wordEnd));
        const auto known =
            std::find_if(entries.begin(), entries.end(), [word](const Entry& e) { return e.word == word; });
        if (known == entries.end())
            return refuse(problem, line, "Unbekannter Eintrag „" + shown(word) + "“", "unknown entry " + shown(word));
        const auto index = static_cast<std::size_t>(known - entries.begin());
        if (seenAt[index] != 0)
            return refuse(
                problem, line,
                "Eintrag „" + std::string(word) + "“ doppelt (zuerst in Zeile " + std::to_string(seenAt[index]) + ")",
                "entry " + std::string(word) + " given twice (first in line " + std::to_string(seenAt[index]) + ")");
        seenAt[index] = line;
        if (value.empty())
            return refuse(problem, line, "Eintrag „" + std::string(word) + "“ ohne Wert",
                          "entry " + std::string(word) + " has no value");
        if (!readValue(*known, value, line, read, formulaWithC, problem)) return false;
        // Remembered for paramsProblemOfView, which has to name a line for faults found only after
        // the reading.
        if (known->word == "kind") read.kindLine = line;
        if (known->word == "radius") read.radiusLine = line;
        if (known->word == "iterations") read.iterationsLine = line;
        if (version >= paramsDeepVersion) {
            if (known->word == "centre-x") read.deep.centreX = value;
            if (known->word == "centre-y") read.deep.centreY = value;
            if (known->word == "radius") read.deep.radius = value;
        }
    }
    // Reached for no bytes at all, and also for a file that holds nothing but the byte order mark.
    if (line == 0) return refuse(problem, 0, "Die Datei ist leer", "the file is empty");

    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The formula may be missing here because only some kinds use one; the test below asks for
        // it where it is needed.
        if (i == formulaEntry || seenAt[i] != 0) continue;
        const std::string word(entries[i].word);
        return refuse(problem, 0, "Eintrag „" + word + "“ fehlt", "entry " + word + " is missing");
    }
    // Not 0 at this point, since a missing kind was refused just above.
    const int32_t kindLine = seenAt[kindEntry];
    const FractalKind* kind = fractalKind(read.kind);
    if (kind != nullptr && kind->usesFormula) {
        const std::string number = std::to_string(read.kind);
        if (read.formula.empty())
            return refuse(problem, kindLine, "Fraktalart " + number + " braucht eine Formel",
                          "kind " + number + " needs a formula");
        // Both sides are yes or no, and they have to agree. For the kind FormulaWithC with a
        // formula that lacks c, false meets true and the message asks for one "with c".
        if (formulaWithC != (read.kind == FormulaWithC))
            return refuse(problem, kindLine,
                          "Fraktalart " + number + " braucht eine Formel " + (formulaWithC ? "ohne c" : "mit c"),
                          "kind " + number + " needs a formula " + (formulaWithC ? "without c" : "with c"));
    }
    record = std::move(read);
    return true;
}

// Takes the record as it is and checks nothing itself; the kind is simply cast. The preset is not
// applied here, so a caller that wants it has to take it from the record.
void applyParams(const ParamsRecord& record, FractalState& state)
{
    TokenList formula;
    // With no text the list stays empty and still replaces the state's earlier formula below.
    if (!record.formula.empty()) tokenizeFormula(record.formula, formula);
    FractalParams& params = state.params;
    params.type = static_cast<FractalType>(record.kind);
    params.exponent = record.exponent;
    params.seedX = record.seedX;
    params.seedY = record.seedY;
    params.formula = std::move(formula);
    params.maxIterations = record.iterations;
    params.bailout = record.bailout;
    params.periodicityCheck = record.cycleTest;
    state.centreX = record.centreX;
    state.centreY = record.centreY;
    state.radius = record.radius;
    state.intensity = record.intensity;
    state.cycleStep = record.cycleStep;
    // Comes last, because the state is handed over with the kind, centre, radius and iterations
    // set above.
    takeDeepView(state, record.deep, state.width, state.height, paramsViewWords);
}

ViewProblem viewOfParamsProblem(const ParamsRecord& record, const FractalState& state)
{
    // A scratch state with just the values given here, so that the view can be tried at the real
    // picture's size while state stays as it is. The deep view that may result is dropped; only
    // the problem is returned.
    FractalState view;
    view.params.type = static_cast<FractalType>(record.kind);
    view.params.exponent = record.exponent;
    view.params.maxIterations = record.iterations;
    view.centreX = record.centreX;
    view.centreY = record.centreY;
    view.radius = record.radius;
    std::shared_ptr<const DeepView> deep;
    return deepViewOfTexts(view, record.deep, state.width, state.height, deep, paramsViewWords);
}

ParamsProblem paramsProblemOfView(const ViewProblem& view, const ParamsRecord& record)
{
    ParamsProblem problem;
    if (view.empty()) return problem;
    // A fault that is neither the radius's nor the iterations' is reported at the line of the
    // kind.
    int32_t line = record.kindLine;
    if (view.fault == ViewProblem::Fault::Radius) line = record.radiusLine;
    if (view.fault == ViewProblem::Fault::Iterations) line = record.iterationsLine;
    // The view's texts end with a full stop where the file's end without.
    std::string german = view.german;
    if (!german.empty() && german.back() == '.') german.pop_back();
    // Called only to fill problem; the false it returns means nothing here.
    refuse(problem, line, german, view.english);
    return problem;
}

std::string paramsAsOptions(const ParamsRecord& record)
{
    std::string line;
    for (const Entry& entry : entries) {
        // The formula has no option word and is left out. The others give words and values such as
        // "-t 3 -e 2", with the deep texts in place of the doubles where there are some.
        if (entry.option.empty()) continue;
        if (!line.empty()) line += ' ';
        line += std::string(entry.option) + " " + valueText(record, entry);
    }
    return line;
}

bool looksLikePng(std::string_view bytes)
{
    // Fewer than eight bytes compare unequal, so a short or empty input is no PNG.
    return bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
}

namespace {

// The CRC-32 of PNG and zlib a byte at a time from a table; crc is kept
// inverted between the pieces of one chunk.
constexpr std::array<uint32_t, 256> crcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // 0 - (c & 1) is all ones when the bit shifted out is set and 0 otherwise, so the
        // polynomial is applied without a branch. For n = 128 the bit reaches the bottom after
        // seven shifts, and the eighth step leaves table[128] = 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[n] = c;
    }
    return table;
}();

// Continues a running value, so data can be given in pieces in file order. The caller starts with
// 0xFFFFFFFF and inverts the final result.
uint32_t crcUpdate(uint32_t crc, std::string_view bytes)
{
    // The low byte of crc, mixed with the next byte, picks the entry that does eight single-bit
    // steps at once.
    for (const char byte : bytes) crc = crcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (crc >> 8);
    return crc;
}

uint32_t bigEndian(const char* bytes)
{
    // Goes through unsigned char, since a byte from 0x80 up could otherwise be extended with ones
    // and spoil the higher bytes. The four bytes 0, 0, 0, 13 give 13.
    const auto byte = [bytes](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

ParamsRead damaged(ParamsProblem& problem, const std::string& german, const std::string& english)
{
    refuse(problem, 0, "Die PNG-Datei ist beschädigt: " + german, "the PNG file is damaged: " + english);
    return ParamsRead::Refused;
}

// The bytes of a file through its reader.
struct Input {
    // Only a reference: the reader has to live as long as the Input.
    const ReadBytes& read;
    // Once set it stays set, and it tells a failed read from the end of the file after a short
    // result.
    bool failed = false;

    // Up to size bytes; fewer only at the end of the file or when reading failed.
    std::size_t takeUpTo(char* buffer, std::size_t size)
    {
        std::size_t taken = 0;
        // A reader may give fewer bytes than asked for before the end, so it is called again until
        // the buffer is full, it returns 0, or it fails.
        while (taken < size && !failed) {
            const std::ptrdiff_t got = read(buffer + taken, size - taken);
            if (got < 0) failed = true;
            if (got <= 0) break;
            taken += static_cast<std::size_t>(got);
        }
        return taken;
    }
    // False for an end that comes too early and for a failed read alike; walkPng looks at failed
    // to tell them apart. A size of 0 succeeds without calling the reader.
    bool take(char* buffer, std::size_t size) { return takeUpTo(buffer, size) == size; }
};

// The header's fields as the PNG rules allow them.
bool soundHeader(std::string_view data)
{
    // Comes first, so that the fixed offsets up to 12 used below lie inside the data.
    if (data.size() != 13) return false;
    const uint32_t width = bigEndian(data.data()), height = bigEndian(data.data() + 4);
    const auto depth = static_cast<unsigned char>(data[8]), colour = static_cast<unsigned char>(data[9]);
    bool depthOk = false;
    switch (colour) {
    case 0: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    // This colour type stores palette indices, which have no 16-bit form.
    case 3: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: depthOk = depth == 8 || depth == 16; break;
    default: break;
    }
    // Neither side may be 0 or exceed 31 bits. Bytes 10 and 11, the compression and filter
    // methods, have just the value 0; byte 12 says whether the picture is interlaced.
    return width >= 1 && width <= 0x7FFFFFFFu && height >= 1 && height <= 0x7FFFFFFFu && depthOk && data[10] == 0 &&
           data[11] == 0 && (data[12] == 0 || data[12] == 1);
}

// Room in our chunk for the keyword, the flags, a language tag and a
// translated keyword beside a text of paramsMaxFileBytes.
constexpr std::size_t paramsChunkMostBytes = paramsMaxFileBytes + 4096;

bool isOurs(std::string_view data)
{
    const std::string_view keyword(paramsPngKeyword);
    // The NUL has to follow directly, so a longer keyword that begins with the same letters is not
    // taken for ours.
    return data.size() > keyword.size() && data.substr(0, keyword.size()) == keyword && data[keyword.size()] == '\0';
}

// The text of our tEXt or iTXt chunk (its keyword checked).
ParamsRead ourText(std::string_view type, std::string_view data, std::string& text, ParamsProblem& problem)
{
    // Removes the keyword and its NUL, which isOurs has to have found before.
    data.remove_prefix(std::string_view(paramsPngKeyword).size() + 1);
    if (type == "tEXt") {
        // Latin-1 by the PNG rules; our text is ASCII but for a formula.
        text.clear();
        // Each byte becomes UTF-8, because readValue expects the formula in that form whichever
        // chunk it came from.
        for (const char c : data) text += utf8FromFormulaByte(static_cast<uint8_t>(c));
        return ParamsRead::Read;
    }
    // iTXt: compression flag and method, language tag, translated keyword.
    if (data.size() < 2) return damaged(problem, "unvollständiger Parameterblock", "incomplete parameter chunk");
    const auto flag = static_cast<unsigned char>(data[0]), method = static_cast<unsigned char>(data[1]);
    if (flag > 1)
        return damaged(problem, "Kompressionsangabe " + std::to_string(flag) + " im Parameterblock",
                       "compression flag " + std::to_string(flag) + " in the parameter chunk");
    if (method != 0)
        return damaged(problem, "unbekannte Kompressionsmethode " + std::to_string(method) + " im Parameterblock",
                       "unknown compression method " + std::to_string(method) + " in the parameter chunk");
    // A compressed chunk is valid in a PNG, so the message says that it is not read, and does not
    // call the file damaged.
    if (flag == 1) {
        refuse(problem, 0, "Der Parameterblock der PNG-Datei ist komprimiert; nur unkomprimierte werden gelesen",
               "the parameter chunk of the PNG file is compressed; only uncompressed ones are read");
        return ParamsRead::Refused;
    }
    data.remove_prefix(2);
    // Skips the language tag and the translated keyword, each ended by a NUL and possibly empty.
    // The rest up to the chunk's end is the text, which has no NUL of its own.
    for (int field = 0; field < 2; ++field) {
        const std::size_t end = data.find('\0');
        if (end == std::string_view::npos)
            return damaged(problem, "unvollständiger Parameterblock", "incomplete parameter chunk");
        data.remove_prefix(end + 1);
    }
    text.assign(data);
    return ParamsRead::Read;
}

// Walks the chunks after the signature up to IEND, each tested, keeping only
// the header and our chunk; the picture's data is passed a piece at a time.
ParamsRead walkPng(Input& in, std::string& text, ParamsProblem& problem)
{
    // Called after each short read: a failed reader gives ReadFailed and leaves problem alone,
    // while a file that simply ended is refused as cut off.
    const auto cut = [&] {
        return in.failed ? ParamsRead::ReadFailed
                         : damaged(problem, "sie ist abgeschnitten (kein IEND)", "it is cut off (no IEND)");
    };
    bool first = true, found = false, imageData = false;
    std::string kept;
    // Reused for all the data that is only summed, so a large picture needs no more memory than a
    // small one.
    std::string piece(65536, '\0');
    for (;;) {
        char head[8];
        if (!in.take(head, sizeof head)) return cut();
        const uint32_t length = bigEndian(head);
        const std::string type(head + 4, 4);
        if (length > 0x7FFFFFFFu) return damaged(problem, "ungültige Blocklänge", "invalid chunk length");
        if (!std::all_of(type.begin(), type.end(),
                         [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
            return damaged(problem, "ungültiger Blocktyp", "invalid chunk type");
        // Settled before the data is read: the header has to open the file and be 13 bytes long.
        if (first && (type != "IHDR" || length != 13))
            return damaged(problem, "ungültiger Kopf (IHDR)", "invalid header (IHDR)");
        // The check sum covers the type and the data but not the length.
        uint32_t crc = crcUpdate(0xFFFFFFFFu, type);

        // The header whole; of a text chunk as much as names its keyword, and
        // the rest when it is ours.
        const bool textChunk = !found && (type == "iTXt" || type == "tEXt");
        const std::size_t keywordBytes = std::string_view(paramsPngKeyword).size() + 1;
        // A text chunk shorter than the keyword and its NUL gives just its own length, and isOurs
        // then turns it down. Once our chunk was found, further text chunks are only summed.
        kept.resize(type == "IHDR" ? length : textChunk ? std::min<std::size_t>(length, keywordBytes) : 0);
        if (!in.take(kept.data(), kept.size())) return cut();
        const bool ours = textChunk && isOurs(kept);
        if (ours) {
            // Tested before the buffer grows, so that a length claimed by the file, which may be
            // near 2 GiB, does not become an allocation.
            if (length > paramsChunkMostBytes) {
                refuse(problem, 0, "Der Parameterblock der PNG-Datei ist größer als 1 MiB",
                       "the parameter chunk of the PNG file is larger than 1 MiB");
                return ParamsRead::Refused;
            }
            // resize keeps the keyword bytes already taken, and the rest is read in behind them.
            const std::size_t start = kept.size();
            kept.resize(length);
            if (!in.take(kept.data() + start, length - start)) return cut();
        }
        crc = crcUpdate(crc, kept);
        // What was kept is at most length, so the subtraction cannot wrap. Nothing is left for the
        // first header or for our chunk, which were read whole.
        for (std::size_t left = length - kept.size(); left > 0;) {
            const std::size_t n = std::min(left, piece.size());
            if (!in.take(piece.data(), n)) return cut();
            crc = crcUpdate(crc, std::string_view(piece).substr(0, n));
            left -= n;
        }
        char sum[4];
        if (!in.take(sum, sizeof sum)) return cut();
        // Compared before the contents are used, so the header and our text are looked at only
        // when their sum is right.
        if ((crc ^ 0xFFFFFFFFu) != bigEndian(sum))
            return damaged(problem, "falsche Prüfsumme im Block „" + type + "“", "wrong check sum in chunk " + type);

        if (first && !soundHeader(kept)) return damaged(problem, "ungültiger Kopf (IHDR)", "invalid header (IHDR)");
        first = false;
        if (ours) {
            if (const ParamsRead read = ourText(type, kept, text, problem); read != ParamsRead::Read) return read;
            // The walk still goes on to IEND, so a file that is cut off or damaged behind our
            // chunk is refused as well.
            found = true;
        }
        if (type == "IDAT") imageData = true;
        if (type == "IEND") {
            if (length != 0) return damaged(problem, "ungültiger Endblock (IEND)", "invalid end chunk (IEND)");
            if (!imageData) return damaged(problem, "keine Bilddaten (IDAT)", "no image data (IDAT)");
            // Bytes after the end chunk are not read.
            break;
        }
    }
    if (found) return ParamsRead::Read;
    refuse(problem, 0, "Die PNG-Datei enthält keine Zeltrix-Parameter", "the PNG file holds no Zeltrix parameters");
    return ParamsRead::Refused;
}

// Each call takes bytes off the front of the caller's view, which therefore has to outlive the
// reader. An empty view gives 0, which Input takes as the end.
ReadBytes readerOf(std::string_view& bytes)
{
    return [&bytes](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size());
        // An empty view may have a null pointer, which memcpy must not be given even for no bytes.
        if (n > 0) std::memcpy(buffer, bytes.data(), n);
        bytes.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    };
}

}  // namespace

bool paramsTextOfPng(std::string_view bytes, std::string& text, ParamsProblem& problem)
{
    if (!looksLikePng(bytes)) {
        damaged(problem, "keine PNG-Signatur", "no PNG signature");
        return false;
    }
    // walkPng expects the reader to stand just behind the eight signature bytes.
    std::string_view rest = bytes.substr(8);
    const ReadBytes read = readerOf(rest);
    Input in{read};
    std::string found;
    // This reader cannot fail, so anything but Read is a refusal with problem filled. The caller's
    // text is not changed then.
    if (walkPng(in, found, problem) != ParamsRead::Read) return false;
    text = std::move(found);
    return true;
}

// Tells a refusal from a failed read: Refused comes with problem filled, ReadFailed leaves it as
// it was.
ParamsRead readParamsFrom(const ReadBytes& read, ParamsRecord& record, ParamsProblem& problem)
{
    Input in{read};
    std::string bytes(8, '\0');
    // Cut to what really came, so a file under eight bytes goes on as text, without padding.
    bytes.resize(in.takeUpTo(bytes.data(), bytes.size()));
    if (in.failed) return ParamsRead::ReadFailed;
    std::string text;
    if (looksLikePng(bytes)) {
        if (const ParamsRead walked = walkPng(in, text, problem); walked != ParamsRead::Read) return walked;
    } else {
        // In pieces, so that a short file costs no buffer of the limit.
        text = std::move(bytes);
        // Reads at most one byte beyond the limit. That byte is enough for readParams to refuse
        // the file as too large, and the rest of a huge one is not read.
        while (text.size() <= paramsMaxFileBytes && !in.failed) {
            const std::size_t at = text.size();
            text.resize(std::min(at + 65536, paramsMaxFileBytes + 1));
            const std::size_t got = in.takeUpTo(text.data() + at, text.size() - at);
            // Gives back the part of the piece that was not filled, so no zero bytes stay at the
            // end of the text.
            text.resize(at + got);
            if (got == 0) break;
        }
        if (in.failed) return ParamsRead::ReadFailed;
    }
    return readParams(text, record, problem) ? ParamsRead::Read : ParamsRead::Refused;
}

bool readParamsFile(std::string_view bytes, ParamsRecord& record, ParamsProblem& problem)
{
    std::string_view rest = bytes;
    return readParamsFrom(readerOf(rest), record, problem) == ParamsRead::Read;
}

uint32_t pngCrc32(std::string_view bytes)
{
    // Does the start value and the final inversion that crcUpdate leaves to its callers. The
    // digits "123456789" give 0xCBF43926.
    return crcUpdate(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}
