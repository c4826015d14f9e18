#pragma once
// The arithmetic of the formula language's + - * /, shared by the token
// passes and the compiled programs so that both give the same bits. '^' is
// complexPowInt with the rounded exponent.

#include <cstdint>

#include "render/complex.h"

inline Complex applyArithmetic(uint8_t op, Complex l, Complex r)
{
    switch (op) {
    case '+': return {l.re + r.re, l.im + r.im};
    case '-': return {l.re - r.re, l.im - r.im};
    case '*': return {l.re * r.re - l.im * r.im, l.re * r.im + l.im * r.re};
    default: {  // '/'
        const double d = r.re * r.re + r.im * r.im;
        return {(l.re * r.re + l.im * r.im) / d, (l.im * r.re - l.re * r.im) / d};
    }
    }
}
