#pragma once
// The operations of formula programs, written once over a number type D
// (base/maps.h): + - * / of two values, and the square, which '^' with the
// constant exponent 2 is. The token passes and the compiled programs take
// them with plain doubles, the vector kernels with vectors, so all give the
// same bits. Other powers are complexPowInt's (lanes::power) with the
// rounded exponent.

#include <cstdint>

#include "base/complex.h"
#include "base/maps.h"
#include "base/one_lane.h"

namespace lanes {
namespace {

// An operator as a constant of the code.
template <uint8_t K>
struct Operator {
    static constexpr uint8_t kind = K;
};

// f(Operator<kind>{}) for '+', '-', '*' and '/' (any other kind is taken
// as '/'): the operation is chosen once, not once per vector.
template <class F>
inline void withArithmetic(uint8_t kind, F&& f)
{
    switch (kind) {
    case '+': f(Operator<'+'>{}); break;
    case '-': f(Operator<'-'>{}); break;
    case '*': f(Operator<'*'>{}); break;
    default: f(Operator<'/'>{}); break;
    }
}

// (re, im) = l op r.
template <class D, uint8_t K>
inline void arithmetic(Operator<K>, typename D::Vec lr, typename D::Vec li, typename D::Vec rr, typename D::Vec ri,
                       typename D::Vec& re, typename D::Vec& im)
{
    if constexpr (K == '+') {
        re = D::add(lr, rr);
        im = D::add(li, ri);
    } else if constexpr (K == '-') {
        re = D::sub(lr, rr);
        im = D::sub(li, ri);
    } else if constexpr (K == '*') {
        multiply<D>(lr, li, rr, ri, re, im);
    } else {
        divide<D>(lr, li, rr, ri, norm<D>(rr, ri), re, im);
    }
}

// z^2 as the one multiplication the power makes for it.
template <class D>
inline void square(typename D::Vec x, typename D::Vec y, typename D::Vec& re, typename D::Vec& im)
{
    multiply<D>(x, y, x, y, re, im);
}

}  // namespace
}  // namespace lanes

namespace {

inline Complex applyArithmetic(uint8_t op, Complex l, Complex r)
{
    Complex out;
    lanes::withArithmetic(op, [&](auto k) { lanes::arithmetic<OneLane>(k, l.re, l.im, r.re, r.im, out.re, out.im); });
    return out;
}

inline Complex squareOf(Complex z)
{
    Complex out;
    lanes::square<OneLane>(z.re, z.im, out.re, out.im);
    return out;
}

}  // namespace
