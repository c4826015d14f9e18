/*
 * Follows a formula from its text to its value: bytes are converted to code page 1252, split into
 * tokens, checked and evaluated. The helpers mirror that path. tokens() yields the finished list
 * with its implicit products, show() prints it for comparison, and evaluate() and validate() put
 * values in place of z and c before they go on. That order matters, because a letter that is still
 * in the list counts as an unknown token. Results are compared exactly, since the expected numbers
 * are all representable or round the same way.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "formula/evaluate.h"
#include "formula/text_encoding.h"
#include "formula/tokenizer.h"
#include "formula_cases.h"

namespace {

std::string number(double v)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// A list as its tokens separated by blanks: values as numbers, complex ones
// as (re, im).
std::string show(const TokenList& list)
{
    std::string out;
    for (const FormulaToken& t : list) {
        if (!out.empty()) out += ' ';
        // Any other kind comes out as its raw byte, so a token 0xE4 appears as \xe4 in the
        // expected texts.
        if (t.kind == ValueKind)
            out += t.im == 0.0 ? number(t.re) : "(" + number(t.re) + ", " + number(t.im) + ")";
        else
            out += static_cast<char>(t.kind);
    }
    return out;
}

TokenList tokens(const std::string& text)
{
    TokenList list;
    tokenizeFormula(text, list);
    return list;
}

TEST(Tokenizer, FinishedLists)
{
    // The tokenizer refuses nothing; -z and () pass here and are turned down later by
    // validateTokens. Blanks vanish but separate numbers, while a tab stays as a token. A second
    // point ends the value and the digits after it are dropped: 1.5.2z gives 1.5 * z. Unknown
    // lowercase letters still get products, whereas the capital Z gets none on either side.
    const std::pair<const char*, const char*> cases[] = {
        {"z^2+c", "z ^ 2 + c"},
        {"2z", "2 * z"},
        {"2(z+1)", "2 * ( z + 1 )"},
        {"(z+1)(z-1)", "( z + 1 ) * ( z - 1 )"},
        {"zc", "z * c"},
        {"3i", "3 * (0, 1)"},
        {"1 2", "1 * 2"},
        {"z2", "z * 2"},
        {"1.5.2z", "1.5 * z"},
        {"-z", "- z"},
        {"sin z", "s * (0, 1) * n * z"},
        {"Z^2", "Z ^ 2"},
        {"", ""},
        {"   ", ""},
        {"12.5", "12.5"},
        {"1..2", "1"},
        {"5.", "5"},
        {".5", "0.5"},
        {"007", "7"},
        {"2 3", "2 * 3"},
        {"1 .5", "1 * 0.5"},
        {"i", "(0, 1)"},
        {"ii", "(0, 1) * (0, 1)"},
        {"Z", "Z"},
        {"2Z3", "2 Z 3"},
        {"(z)(z)", "( z ) * ( z )"},
        {"z(z)", "z * ( z )"},
        {"()", "( )"},
        {"z\t2", "z \t 2"},
        {".", "."},  // a number without a digit is no value
        {"..5", "."},
        {"2..", "2"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(show(tokens(text)), expected) << text;
}

TEST(Tokenizer, NumbersAndOddBytes)
{
    // Hundreds of digits overflow to infinity, or fall to zero.
    EXPECT_EQ(tokens(std::string(400, '9'))[0].re, INFINITY);
    EXPECT_EQ(tokens("0." + std::string(400, '0') + "1")[0].re, 0.0);
    EXPECT_EQ(tokens("0.1")[0].re, 0.1);
    // More digits than a double holds: the result has to be the double that the compiler picks for
    // the same digits.
    EXPECT_EQ(tokens("123456789012345678901234567890")[0].re, 123456789012345678901234567890.0);

    // A byte 127 is marked, never an ordinary value; a NUL ends the text.
    const TokenList del = tokens("z\x7f");
    // An implicit product sits at index 1, so the marked byte is the third token.
    ASSERT_EQ(del.size(), 3u);
    EXPECT_TRUE(isDeleteToken(del[2]));
    EXPECT_FALSE(isDeleteToken(tokens("7")[0]));
    // The explicit length keeps the NUL and the c in the string; without it the literal itself
    // would end at the NUL and the tokenizer would not be tested.
    EXPECT_EQ(show(tokens(std::string("z+\0c", 4))), "z +");
    // The kind is the unsigned byte, 228, also where char is signed.
    EXPECT_EQ(tokens("\xe4").at(0).kind, 0xE4);

    // Retokenizing replaces the old tokens.
    TokenList list = tokens("z^2+c");
    tokenizeFormula("7", list);
    EXPECT_EQ(show(list), "7");

    // The decimal point stays '.' under a locale with a decimal comma.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        // EXPECT rather than ASSERT, which would return on failure and leave the whole process in
        // the German locale. Where that locale is not installed, the check is skipped.
        EXPECT_EQ(tokens("2.5")[0].re, 2.5);
        std::setlocale(LC_ALL, "C");
    }
}

TEST(Tokenizer, ImplicitProductsAndSubstitution)
{
    TokenList list = {{ValueKind, 2, 0}};
    insertImplicitProducts(list);
    EXPECT_EQ(show(list), "2");
    // Built by hand, so that only this function can add products. Just ) before ( gets one:
    // nothing goes in after an opening bracket, nor on either side of Z or the byte 0xE4.
    list = {{')', 0, 0}, {'(', 0, 0}, {'c', 0, 0}, {'Z', 0, 0}, {'x', 0, 0}, {0xE4, 0, 0}, {'z', 0, 0}};
    insertImplicitProducts(list);
    EXPECT_EQ(show(list), ") * ( c Z x \xe4 z");
    substituteVariable('c', list, {0.5, -2});
    // Any letter can be replaced, not just z and c, and tokens of other kinds stay as they are.
    substituteVariable('x', list, {3, 0});
    EXPECT_EQ(show(list), ") * ( (0.5, -2) Z 3 \xe4 z");
}

// Evaluates without calling validateTokens, so the caller has to pass a text that is well formed.
// c stays 0 unless given.
Complex evaluate(const std::string& text, Complex z = {0, 0}, Complex c = {0, 0})
{
    TokenList list = tokens(text);
    substituteVariable('z', list, z);
    substituteVariable('c', list, c);
    return evaluateTokens(list);
}

TEST(Evaluate, PriorityPasses)
{
    struct Case {
        const char* text;
        Complex z;
        Complex expected;
    };
    // Operators of one rank go from left to right, powers too: 2^3^2 is 8^2 = 64, not 2^9 = 512.
    // In 2z(z+1) with z = 3 the implicit products give 2 * 3 * 4 = 24. No case passes a c, so
    // z)+(c is 1 + 0.
    const Case cases[] = {
        {"2z(z+1)", {3, 0}, {24, 0}},
        {"1-2-3", {}, {-4, 0}},
        {"8/4/2", {}, {1, 0}},
        {"2^3^2", {}, {64, 0}},
        {"((z))", {0.25, -7}, {0.25, -7}},
        {"1+2 * 3-4", {}, {3, 0}},
        {"1-2+3", {}, {2, 0}},
        {"8/2 * 2", {}, {8, 0}},
        {"(1+2) * (3+4)", {}, {21, 0}},
        {"z^2.5", {2, 0}, {8, 0}},  // the exponent rounds to 3
        {"z^2.4", {2, 0}, {4, 0}},
        {"z^(0-2.5)", {2, 0}, {0.25, 0}},  // -2.5 rounds up to -2
        {"z^(1+i)", {2, 0}, {2, 0}},       // the imaginary part is ignored
        {"z^0", {5, 1}, {5, 1}},           // z^0 is z itself
        {"z^(0-1)", {0, 2}, {0, -0.5}},
        {"i*i", {}, {-1, 0}},
        {"z)+(c", {1, 0}, {1, 0}},
        {"(0-1)z+c", {2, 3}, {-2, -3}},
        {"7", {}, {7, 0}},
        {"(3+4i)/(1-2i)", {}, {-1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Complex v = evaluate(c.text, c.z);
        EXPECT_EQ(v.re, c.expected.re);
        EXPECT_EQ(v.im, c.expected.im);
    }
    // Dividing by zero gives NaN in both parts, even for a nonzero dividend, where an infinity
    // might be expected. isnan is needed because NaN equals nothing, not even itself.
    for (const char* text : {"z/0", "0/0"}) {
        const Complex v = evaluate(text, {1.5, -2});
        EXPECT_TRUE(std::isnan(v.re) && std::isnan(v.im)) << text;
    }
}

TEST(Evaluate, ExponentOfThePower)
{
    struct Case {
        double re;
        int32_t n;
    };
    // Halves round up, towards plus infinity: 2.5 gives 3 and -2.5 gives -2. For
    // 0.49999999999999994 the sum with 0.5 already rounds to 1.0 in doubles, so a plain floor(x +
    // 0.5) would give 1 instead of 0. Values beyond int32_t stop at its ends, since converting
    // them directly is undefined in C++, and NaN gives 0.
    const Case cases[] = {{2.5, 3},
                          {-2.5, -2},
                          {-2.0, -2},
                          {2.4999999999999996, 2},
                          {0.49999999999999994, 0},
                          {-0.5, 0},
                          {1e300, INT32_MAX},
                          {-1e300, INT32_MIN},
                          {INFINITY, INT32_MAX},
                          {-INFINITY, INT32_MIN},
                          {NAN, 0},
                          {2147483646.5, INT32_MAX},
                          {-2147483648.4, INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(powerExponent(c.re), c.n) << c.re;
}

struct Message {
    std::string caption;
    std::string text;
};

// The first message, or an empty text when the list is accepted.
Message validate(const std::string& text)
{
    TokenList list = tokens(text);
    substituteVariable('c', list, {1, 1});
    substituteVariable('z', list, {1, 1});
    Message message;
    // Counts the warnings: an accepted list must give none, and a refused one exactly one, even
    // with several faults in it.
    int calls = 0;
    const bool accepted = validateTokens(list, [&](const std::string& caption, const std::string& body) {
        message = {caption, body};
        ++calls;
    });
    EXPECT_EQ(calls, accepted ? 0 : 1) << text;
    return message;
}

TEST(Validate, AcceptedAndRefusedTexts)
{
    // An empty expected text stands for acceptance, which is also what validate() returns when no
    // warning came.
    for (const auto& [text, expected] : formulaOutcomes) {
        SCOPED_TRACE(text);
        EXPECT_EQ(validate(text).text, expected);
    }
    // Bytes of no kind, and values that are none.
    const std::pair<std::string, const char*> cases[] = {
        {"z\t+1", "Ungültiger Token: \t"},  {"\xe4+z", "Ungültiger Token: ä"},  // byte of the ANSI code page
        {"\x80", "Ungültiger Token: €"},    {"z+\x7f", "Ungültiger Token: \x7f"}, {"x\x7f", "Ungültiger Token: x"},
        {".", "Ungültiger Token: ."},       {"..5+z", "Ungültiger Token: ."},     {"   ", "Ungültiger Funktionsterm"},
        {")(", "Ungültiger Funktionsterm"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const Message message = validate(text);
        EXPECT_EQ(message.text, expected);
        if (!message.text.empty()) {
            EXPECT_EQ(message.caption, "Fehler beim Auflösen des Funktionsterms");
        }
    }
    TokenList empty;
    EXPECT_FALSE(validateTokens(empty, nullptr));  // no sink: still refused
}

TEST(Validate, PriorityTable)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int kind = 0; kind < 256; ++kind) {
        const int expected = kind == '(' || kind == ')'   ? 1
                             : kind == '+' || kind == '-' ? 2
                             : kind == '*' || kind == '/' ? 3
                             : kind == '^'                ? 4
                                                          : 0;
        EXPECT_EQ(tokenPriority(static_cast<uint8_t>(kind)), expected) << kind;
    }
}

TEST(TextEncoding, Code1252BothWays)
{
    EXPECT_EQ(formulaTextFromUtf8("z^2+ä€"), "z^2+\xe4\x80");
    // A well-formed character that the code page lacks becomes one question mark, not one for each
    // of its three bytes.
    EXPECT_EQ(formulaTextFromUtf8("日"), "?");
    EXPECT_EQ(formulaTextFromUtf8("\xff\xc3"), "??");  // broken sequences
    EXPECT_EQ(utf8FromFormulaText("\xe4\x80\x9f z"), "ä€Ÿ z");
}

// Only well-formed UTF-8 is read as characters; anything else is '?', one
// for each longest start of a sequence that fits, and refused.
TEST(TextEncoding, IllFormedUtf8BecomesQuestionMarks)
{
    const std::pair<std::string, std::string> cases[] = {
        // overlong forms: not z, not a NUL that would end the text
        {"\xc1\xba^2+c", "??^2+c"},
        {std::string("z^2+c\xc0\x80)))garbage"),
         "z^2+c?"
         "?)))garbage"},
        {"\xe0\x81\xba", "???"},
        {"\xe0\x9f\xbf", "???"},
        {"\xf0\x80\x81\xba", "????"},
        {"\xf0\x8f\xbf\xbf", "????"},
        // surrogates, and codes beyond U+10FFFF
        {"\xed\xa0\x80", "???"},
        {"\xed\xbf\xbf", "???"},
        {"\xf4\x90\x80\x80", "????"},
        {"\xf5\x80\x80\x80", "????"},
        {"\xf8\x88\x80\x80\x80", "?????"},
        {"\xfe\xff", "??"},
        // cut short, at the end or before another character
        {"\xc3", "?"},
        {"z\xc3+", "z?+"},
        {"\xe2\x82", "?"},
        {"\xe2\x82z", "?z"},
        {"\xf0\x9f\x98", "?"},
        {"\xf1\x80\x80\xe1\x80\xc2", "???"},
        {"1\xf1\x80\x80\xe1\x80\xc2+\x80"
         "c\x80\xbf"
         "2",
         "1???+?c??2"},  // Unicode's example, other ASCII
        // stray continuation bytes
        {"\x80", "?"},
        {"\xbf\xbfz", "??z"},
        // well-formed at the edges of the ranges: one character each
        {"\xc2\xa0\xc3\xbf", "\xa0\xff"},
        {"\xe2\x82\xac", "\x80"},
        {"\xc2\x80", "?"},
        {"\xe0\xa0\x80", "?"},
        {"\xed\x9f\xbf", "?"},
        {"\xee\x80\x80", "?"},
        {"\xef\xbf\xbf", "?"},
        {"\xf0\x90\x80\x80", "?"},
        {"\xf4\x8f\xbf\xbf", "?"},
        {"\xf0\x9f\x98\x80+z", "?+z"},
    };
    for (const auto& [utf8, expected] : cases) {
        // Reads the bytes as code page 1252, so that the trace is well-formed text even when the
        // input is not.
        SCOPED_TRACE(utf8FromFormulaText(utf8));
        const std::string text = formulaTextFromUtf8(utf8);
        EXPECT_EQ(text, expected);
        // A question mark is no token of the language, so a text with a replaced character is
        // refused, and this message comes before any about brackets.
        if (text.find('?') != std::string::npos) {
            EXPECT_EQ(validate(text).text, "Ungültiger Token: ?");
        }
    }
}

}  // namespace
