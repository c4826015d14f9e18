/*
 * Turns a formula's text into tokens in one pass, then works on the finished list in place. Digits
 * and points gather in a buffer that becomes one token when another character or the end of the
 * text closes it; other characters except blanks become a token at once, with the byte as its
 * kind. Afterwards the missing '*' tokens go in, and each i becomes a value. The text is cut at
 * its first NUL, so no token starts out as ErasedKind.
 */
#include "formula/tokenizer.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerLetter(uint8_t kind)
{
    return kind >= 'a' && kind <= 'z';
}

// The longest leading part of digits and points that forms a decimal number
// (digits with at most one point), converted with '.' as the decimal point
// whatever the locale. False when it holds no digit.
bool convertNumber(const std::string& text, double& value)
{
    // For "1.2.3" the scan stops at the second point: length is 3, the value 1.2, and the rest is
    // dropped.
    std::size_t length = 0;
    bool point = false;
    bool digit = false;
    for (; length < text.size(); ++length) {
        const char c = text[length];
        if (isDigit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digit) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + length, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Hundreds of digits: beyond the double range, or below it.
        const std::size_t lead = text.find_first_not_of("0.");
        const std::size_t pointAt = text.find('.');
        // from_chars leaves value untouched when out of range, so the first nonzero digit decides:
        // before the point (1 and 400 zeros) gives infinity, after it (0. with 400 zeros, then 1)
        // gives 0.
        const bool large = lead < length && (pointAt == std::string::npos || lead < pointAt);
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    (void)end;
    return true;
}

void appendNumber(const std::string& number, TokenList& out)
{
    double value = 0.0;
    if (convertNumber(number, value))
        out.push_back({ValueKind, value, 0.0});
    else
        out.push_back({'.', 0.0, 0.0});
}

}  // namespace

bool isDeleteToken(const FormulaToken& token)
{
    return token.kind == ValueKind && std::isnan(token.re) && std::isnan(token.im);
}

void tokenizeFormula(std::string text, TokenList& out)
{
    out.clear();
    // The text is a C string to the edit control and the command line alike.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    bool inNumber = false;
    std::string number;
    for (const char c : text) {
        if (inNumber) {
            if (isDigit(c) || c == '.') {
                number += c;
                continue;
            }
            appendNumber(number, out);
            inNumber = false;
        }
        // A blank has already closed any number before it, so "2 3" gives two values and later
        // 2*3, not 23.
        if (c == ' ') continue;
        if (isDigit(c) || c == '.') {
            number.assign(1, c);
            inNumber = true;
            continue;
        }
        const auto kind = static_cast<uint8_t>(c);
        if (kind == ValueKind) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            out.push_back({ValueKind, nan, nan});
        } else {
            out.push_back({kind, 0.0, 0.0});
        }
    }
    // A number at the very end has no following character to close it.
    if (inNumber) appendNumber(number, out);
    insertImplicitProducts(out);
    substituteVariable('i', out, imaginaryUnit);
}

void insertImplicitProducts(TokenList& list)
{
    if (list.size() < 2) return;
    // An inserted '*' is the next left token and never qualifies, so the loop moves on: 2z(c)
    // becomes 2*z*(c).
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        const uint8_t left = list[i].kind;
        const uint8_t right = list[i + 1].kind;
        const bool leftQualifies = left == ValueKind || left == ')' || isLowerLetter(left);
        const bool rightQualifies = right == ValueKind || right == '(' || isLowerLetter(right);
        if (leftQualifies && rightQualifies)
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, FormulaToken{'*', 0.0, 0.0});
    }
}

void substituteVariable(uint8_t letter, TokenList& list, Complex value)
{
    // Overwrites tokens in place, so the list keeps its length and order.
    for (FormulaToken& token : list) {
        if (token.kind != letter) continue;
        token.kind = ValueKind;
        token.re = value.re;
        token.im = value.im;
    }
}
