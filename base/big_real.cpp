/*
 * Keeps binary numbers of any length as an integer mantissa times a power of two, and converts
 * them from and to doubles, FloatExp and decimal text. The constructor strips trailing zero bits,
 * so each value has a single form and equality can compare the fields. Sums and negation are
 * exact; rounding happens when text is read, to a last bit the caller names, and when a value is
 * turned into a double, a FloatExp, a fixed-point integer or text. The free functions at the end
 * do the same for numbers far outside the range of double.
 */
#include "base/big_real.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

using boost::multiprecision::lsb;
using boost::multiprecision::msb;

// k must not be negative, as the cast would make it huge; callers with a negative power divide by
// powerOfTen(-k) instead.
BigInt powerOfTen(int64_t k)
{
    return boost::multiprecision::pow(BigInt(10), static_cast<unsigned>(k));
}

// round(v / 2^s), half away from zero; v * 2^-s for s <= 0.
BigInt shiftRounded(const BigInt& v, int64_t s)
{
    if (s <= 0) return v << static_cast<unsigned>(-s);
    const bool negative = v < 0;
    BigInt magnitude = negative ? BigInt(-v) : v;
    // The highest bit shifted out is worth one half and alone decides the rounding. For v = -5 and
    // s = 1 the magnitude 5 becomes 2, the bit was set, and the result is -3.
    const bool roundUp = bit_test(magnitude, static_cast<unsigned>(s - 1));
    magnitude >>= static_cast<unsigned>(s);
    if (roundUp) ++magnitude;
    return negative ? BigInt(-magnitude) : magnitude;
}

// round(n / d) for n >= 0, d > 0, half up.
BigInt divideRounded(const BigInt& n, const BigInt& d)
{
    BigInt q;
    BigInt r;
    boost::multiprecision::divide_qr(n, d, q, r);
    // Compares the remainder with half of d without a fraction: 7 / 2 leaves q = 3, r = 1, and 2
    // >= 2 makes it 4.
    if (r * 2 >= d) ++q;
    return q;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

// Gives |v| as top * 2^cut, without the sign. When bits are cut off, the lowest bit of top is set
// if one of them was 1, so that a later rounding to 53 bits does not mistake the value for a tie:
// 2^64 + 1 gives cut 1 and top 2^63 + 1. v must not be 0, for which msb has no answer.
TopBits topBitsOf(const BigInt& v)
{
    const BigInt magnitude = v < 0 ? BigInt(-v) : v;
    const int64_t n = static_cast<int64_t>(msb(magnitude));
    if (n < 64) return {static_cast<uint64_t>(magnitude), 0};
    const unsigned cut = static_cast<unsigned>(n - 63);
    uint64_t top = static_cast<uint64_t>(magnitude >> cut);
    if (static_cast<int64_t>(lsb(magnitude)) < static_cast<int64_t>(cut)) top |= 1;
    return {top, static_cast<int64_t>(cut)};
}

// Shifts the magnitude, so the result is cut toward zero: -5 shifted by 1 gives -2.
BigInt shiftedDown(const BigInt& v, unsigned s)
{
    if (v >= 0) return v >> s;
    BigInt magnitude = -v;
    magnitude >>= s;
    return -magnitude;
}

BigReal::BigReal(BigInt mantissa, int64_t exponent) : mantissa_(std::move(mantissa)), exponent_(exponent)
{
    // Zero has no lowest set bit to look for, and any exponent would fit it; 0 is the one form.
    if (mantissa_ == 0) {
        exponent_ = 0;
        return;
    }
    // Trailing zero bits go into the exponent, so that equal values have one form.
    const unsigned zeros = lsb(mantissa_ < 0 ? BigInt(-mantissa_) : mantissa_);
    if (zeros > 0) {
        mantissa_ = shiftedDown(mantissa_, zeros);  // exact: the bits shifted out are zero
        exponent_ += zeros;
    }
}

// Infinities and NaN become zero without a report, so a caller to whom they matter must test
// first.
BigReal BigReal::fromDouble(double v)
{
    if (!std::isfinite(v) || v == 0.0) return {};
    return fromFloatExp(::toFloatExp(v));
}

BigReal BigReal::fromFloatExp(const FloatExp& v)
{
    if (v.m == 0.0 || !std::isfinite(v.m)) return {};
    // |m| in [0.5, 1): m * 2^53 is an integer of at most 53 bits.
    const auto integer = static_cast<int64_t>(v.m * 0x1p53);
    // The exponent makes up for the factor 2^53. For 1.0, m = 0.5 and e = 1 give 2^52 * 2^-52,
    // which the constructor reduces to 1 * 2^0.
    return BigReal(BigInt(integer), v.e - 53);
}

// Gives the multiple of 2^lastBit nearest to the text, halves away from zero. Blanks around the
// number are allowed, but the whole text must be used up. The digits are collected without the
// point: "1.5e2" becomes 15 with k = 2 - 1 = 1.
std::optional<BigReal> BigReal::parse(std::string_view text, int64_t lastBit)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    int64_t fractionDigits = 0;
    bool anyDigit = false;
    while (i < text.size() && isDigit(text[i])) {
        digits += text[i++];
        anyDigit = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            digits += text[i++];
            ++fractionDigits;
            anyDigit = true;
        }
    }
    if (!anyDigit) return std::nullopt;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool exponentNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentNegative = text[j++] == '-';
        // An e without digits is not taken; i stays on it and the test for the end of the text
        // refuses it.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                // Tested before each step, so the exponent stays at or below 1000000009 and cannot
                // overflow.
                if (exponent > 100000000) return std::nullopt;
                exponent = exponent * 10 + (text[j++] - '0');
            }
            if (exponentNegative) exponent = -exponent;
            i = j;
        }
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != text.size()) return std::nullopt;

    // Boost reads a number with a leading 0 as octal, so the zeros must go before BigInt sees
    // them. It also makes the length the count of significant digits.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return BigReal{};
    digits.erase(0, first);
    int64_t k = exponent - fractionDigits;
    // Digits far below 2^lastBit can only decide a tie, which they then
    // leave to the next digit: they are dropped, so that no text of any
    // length takes more than a moment.
    const int64_t lowestPlace =
        static_cast<int64_t>(std::floor(static_cast<double>(lastBit) * 0.30102999566398120)) - 20;
    // For lastBit = -80 the lowest place is -25 - 20 = -45, so digits below 10^-45 are cut. If
    // that takes all of them, the value is far below half of the last bit and rounds to zero.
    if (k < lowestPlace) {
        const int64_t drop = lowestPlace - k;
        if (drop >= static_cast<int64_t>(digits.size())) return BigReal{};
        digits.erase(digits.size() - static_cast<std::size_t>(drop));
        k = lowestPlace;
    }
    // Bounds the size of the power of ten that has to be computed.
    if (std::llabs(k) > 100000) return std::nullopt;
    BigInt numerator(digits);
    BigInt denominator = 1;
    if (k >= 0)
        numerator *= powerOfTen(k);
    else
        denominator = powerOfTen(-k);
    if (lastBit <= 0)
        numerator <<= static_cast<unsigned>(-lastBit);
    else
        denominator <<= static_cast<unsigned>(lastBit);
    // Both powers were put on the side where they stay whole, so this is the only rounding once
    // the digits are cut. "0.75" with lastBit = -1 is 150 / 100, which rounds to 2, and 2 * 2^-1
    // gives 1.
    BigInt mantissa = divideRounded(numerator, denominator);
    if (negative) mantissa = -mantissa;
    return BigReal(std::move(mantissa), lastBit);
}

// The operand with the higher exponent is shifted left to the lower one, so no bit is lost. The
// result grows with the distance between the exponents, so a tiny addend makes a long mantissa.
BigReal operator+(const BigReal& a, const BigReal& b)
{
    if (a.mantissa_ == 0) return b;
    if (b.mantissa_ == 0) return a;
    if (a.exponent_ >= b.exponent_)
        return BigReal((a.mantissa_ << static_cast<unsigned>(a.exponent_ - b.exponent_)) + b.mantissa_, b.exponent_);
    return BigReal(a.mantissa_ + (b.mantissa_ << static_cast<unsigned>(b.exponent_ - a.exponent_)), a.exponent_);
}

BigReal BigReal::operator-() const
{
    BigReal negated = *this;
    // The lowest set bit stays where it is, so the single form is kept without the constructor.
    negated.mantissa_ = -negated.mantissa_;
    return negated;
}

BigReal operator-(const BigReal& a, const BigReal& b)
{
    return a + (-b);
}

bool operator==(const BigReal& a, const BigReal& b)
{
    return a.mantissa_ == b.mantissa_ && a.exponent_ == b.exponent_;
}

double BigReal::toDouble() const
{
    if (mantissa_ == 0) return 0.0;
    const auto [top, cut] = topBitsOf(mantissa_);
    const int64_t scale = exponent_ + cut;
    const double magnitude = static_cast<double>(top);  // rounds to nearest, ties to even
    // Settled before scale is narrowed to int. top is at least 1, so above 2000 the value is
    // beyond double; it is at most 2^64 after rounding, so below -2200 it is under the smallest
    // subnormal.
    if (scale > 2000) return mantissa_ < 0 ? -HUGE_VAL : HUGE_VAL;
    if (scale < -2200) return mantissa_ < 0 ? -0.0 : 0.0;
    const double v = std::ldexp(magnitude, static_cast<int>(scale));
    return mantissa_ < 0 ? -v : v;
}

FloatExp BigReal::toFloatExp() const
{
    if (mantissa_ == 0) return {};
    const auto [top, cut] = topBitsOf(mantissa_);
    const double magnitude = static_cast<double>(top);
    return normalised(mantissa_ < 0 ? -magnitude : magnitude, exponent_ + cut);
}

// Rounds the value times 2^bits to an integer. 0.75 is 3 * 2^-2: with 4 bits it gives 12 exactly,
// with 1 bit 1.5 becomes 2.
BigInt BigReal::fixedPoint(int64_t bits) const
{
    return shiftRounded(mantissa_, -(exponent_ + bits));
}

// Scales by the power of ten, rounds to an integer and puts the point back. 0.0625 with 3 digits
// becomes 62.5, then 63, is padded to "0063" and gives "0.063". A negative value that rounds to
// zero has no sign.
std::string BigReal::toDecimal(int64_t fractionDigits) const
{
    if (fractionDigits < 0) fractionDigits = 0;
    BigInt scaled = mantissa_ * powerOfTen(fractionDigits);
    scaled = shiftRounded(scaled, -exponent_);
    const bool negative = scaled < 0;
    if (negative) scaled = -scaled;
    std::string text = scaled.str();
    const auto f = static_cast<std::size_t>(fractionDigits);
    if (text.size() <= f) text.insert(0, f + 1 - text.size(), '0');
    // Zeros are stripped only behind a point; without this test 100 would turn into 1.
    if (f > 0) {
        text.insert(text.size() - f, ".");
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (negative) text.insert(0, "-");
    return text;
}

// The power of two at or below the magnitude: 6 is 3 * 2^1 and gives 1 + 1 = 2. Zero gives
// INT64_MIN, which lies below the answer for other values.
int64_t BigReal::leadingBit() const
{
    if (mantissa_ == 0) return INT64_MIN;
    return static_cast<int64_t>(msb(mantissa_ < 0 ? BigInt(-mantissa_) : mantissa_)) + exponent_;
}

std::string scientificText(const FloatExp& a, int32_t digits)
{
    if (a.m == 0.0) return "0";
    if (std::isnan(a.m)) return "nan";
    if (std::isinf(a.m)) return a.m < 0 ? "-inf" : "inf";
    if (digits < 1) digits = 1;
    // |a| = M 2^(e - 53) with M an integer.
    const BigInt m(static_cast<int64_t>(std::fabs(a.m) * 0x1p53));
    const int64_t binary = a.e - 53;
    // Only an estimate: next to a power of ten the logarithm can land on the wrong side, which the
    // loop below puts right.
    int64_t power =
        static_cast<int64_t>(std::floor(std::log10(std::fabs(a.m)) + static_cast<double>(a.e) * 0.30102999566398120));
    const BigInt low = powerOfTen(digits - 1);
    const BigInt high = low * 10;
    BigInt q;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // q = round(|a| 10^(digits - 1 - power)).
        const int64_t p = digits - 1 - power;
        BigInt n = m;
        BigInt d = 1;
        if (p >= 0)
            n *= powerOfTen(p);
        else
            d = powerOfTen(-p);
        if (binary >= 0)
            n <<= static_cast<unsigned>(binary);
        else
            d <<= static_cast<unsigned>(-binary);
        q = divideRounded(n, d);
        // q must have exactly the wanted number of digits. 9.996 with 3 digits first gives 1000,
        // too many; with power 1 it gives 100, and the text is "1.00e1".
        if (q >= high)
            ++power;
        else if (q < low)
            --power;
        else
            break;
    }
    if (q >= high) {  // rounded up to the next power of ten
        q /= 10;
        ++power;
    }
    std::string text = q.str();
    if (text.size() > 1) text.insert(1, ".");
    if (a.m < 0) text.insert(0, "-");
    return text + "e" + std::to_string(power);
}

// Finds the size of the number from its text first, because BigReal::parse needs a last bit that
// suits it. Returns nullopt for text that parse refuses.
std::optional<FloatExp> parseFloatExp(std::string_view text)
{
    // The decimal exponent and the digits before the first nonzero one
    // place the value; read it to 80 bits below its leading bit.
    int64_t exponent = 0;
    const std::size_t mark = text.find_first_of("eE");
    if (mark != std::string_view::npos) {
        const auto tail = BigReal::parse(text.substr(mark + 1), 0);
        // Refuses exponents of 2^41 and more before they are converted, so the sums below stay far
        // inside 64 bits.
        if (!tail.has_value() || tail->leadingBit() > 40) return std::nullopt;
        exponent = static_cast<int64_t>(tail->toDouble());
    }
    int64_t position = 0;  // decimal position of the first nonzero digit
    bool seenPoint = false;
    int64_t integerDigits = 0;
    int64_t leadingZeros = 0;
    bool nonzero = false;
    for (std::size_t i = 0; i < text.size() && i < mark; ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!nonzero && c == '0') {
                if (seenPoint) ++leadingZeros;
                continue;
            }
            if (!nonzero && !seenPoint) ++integerDigits;
            if (nonzero && !seenPoint) ++integerDigits;
            nonzero = true;
        }
    }
    // The magnitude lies from 10^(position - 1) up to, but not including, 10^position: "123.4"
    // gives 3, and "0.0012" has two zeros behind the point and gives -2.
    position = nonzero ? (integerDigits > 0 ? integerDigits : -leadingZeros) + exponent : 0;
    // BigReal::parse refuses powers of ten beyond 100000, so "1e200000" gets a rough result here,
    // and parse only checks the part before the e.
    if (position < -40000 || position > 40000) {
        // Far beyond every view: its size is all that matters.
        if (!BigReal::parse(text.substr(0, mark), 0).has_value()) return std::nullopt;
        // Only a minus before the e is the number's sign; one in the exponent is not.
        const bool negative = text.find('-') < mark;
        return FloatExp{negative ? -0.5 : 0.5,
                        static_cast<int64_t>(std::floor(static_cast<double>(position) * 3.3219280948873623))};
    }
    // The factor is the number of bits in a decimal digit. "1.5" has position 1 and is read to bit
    // 3 - 80 = -77, well past the 53 bits that a double keeps.
    const auto lastBit = static_cast<int64_t>(std::floor(static_cast<double>(position) * 3.3219280948873623)) - 80;
    const auto value = BigReal::parse(text, lastBit);
    if (!value.has_value()) return std::nullopt;
    return value->toFloatExp();
}
