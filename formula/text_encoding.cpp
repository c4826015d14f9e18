#include "formula/text_encoding.h"

namespace {

// Code page 1252 differs from Latin-1 only in 0x80 to 0x9F; its five unused
// places map to the C1 controls, as Windows maps them.
constexpr char16_t upperControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t codeOf(uint8_t byte)
{
    return byte >= 0x80 && byte < 0xA0 ? upperControls[byte - 0x80] : byte;
}

void appendUtf8(char32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char byteOf(char32_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    for (int i = 0; i < 32; ++i)
        if (upperControls[i] == code) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string utf8FromFormulaByte(uint8_t byte)
{
    std::string out;
    appendUtf8(codeOf(byte), out);
    return out;
}

std::string utf8FromFormulaText(const std::string& text)
{
    std::string out;
    for (const char c : text) appendUtf8(codeOf(static_cast<uint8_t>(c)), out);
    return out;
}

std::string formulaTextFromUtf8(const std::string& utf8)
{
    std::string out;
    const std::size_t size = utf8.size();
    for (std::size_t i = 0; i < size;) {
        const auto lead = static_cast<uint8_t>(utf8[i++]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // The well-formed sequences of UTF-8: the second byte's range rules
        // out overlong forms, surrogates and codes beyond U+10FFFF.
        int more = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        char32_t code = lead & (0x7F >> (more + 1));
        bool whole = more > 0;
        for (int k = 0; k < more; ++k) {
            const auto next = i < size ? static_cast<uint8_t>(utf8[i]) : uint8_t{0};
            if (i == size || next < low || next > high) {
                whole = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++i;
        }
        // A broken sequence is one '?' for the bytes that fit so far; the
        // byte that did not fit starts anew.
        out += whole ? byteOf(code) : '?';
    }
    return out;
}
