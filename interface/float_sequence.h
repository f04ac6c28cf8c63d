// Conversion of a Python sequence of numbers into a fixed-size array of single-precision values.
#pragma once

#include <Python.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zolt_nuv_wrapper {

/**
 * The single-precision value nearest to value, rounding to nearest with ties to even as the hardware does.
 * A magnitude beyond the largest float is settled here rather than by a conversion whose source lies
 * outside the target's range: the largest float has an odd significand, so the halfway point to the next
 * power of two, 2^128 - 2^103, and everything above it round to an infinity, and the rest to the largest float.
 */
inline float NarrowToFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(value) || std::fabs(value) <= largest) {
        return static_cast<float>(value);
    }
    const double halfway = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const float magnitude =
        std::fabs(value) >= halfway ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    return std::signbit(value) ? -magnitude : magnitude;
}

/**
 * Fills values from a sequence or iterable of exactly N numbers, converted as float() converts them.
 * Returns false with the Python error set: TypeError "Expected a sequence type" for an object that cannot
 * be iterated, ValueError for another length, and the interpreter's own error for an item that is no number.
 * Called with the interpreter lock held.
 */
template <std::size_t N>
bool ConvertFloatSequence(PyObject* input, std::array<float, N>& values)
{
    PyObject* sequence = PySequence_Fast(input, "Expected a sequence type");
    if (!sequence) {
        return false;
    }
    bool converted = PySequence_Size(sequence) == static_cast<Py_ssize_t>(N);
    if (!converted) {
        PyErr_Format(PyExc_ValueError, "Sequence must have length %zu", N);
    }
    for (std::size_t i = 0; converted && i < N; ++i) {
        PyObject* item = PySequence_GetItem(sequence, static_cast<Py_ssize_t>(i));
        if (!item) {
            converted = false;
            break;
        }
        const double value = PyFloat_AsDouble(item);
        Py_DECREF(item);
        if (value == -1.0 && PyErr_Occurred()) {
            converted = false;
            break;
        }
        values[i] = NarrowToFloat(value);
    }
    Py_DECREF(sequence);
    return converted;
}

}  // namespace zolt_nuv_wrapper
