// The range of values a controller setting accepts.
#pragma once

namespace zolt {
namespace nuv {

// Lowest and highest valid value and the step between neighbouring valid values. The library writes
// the three fields through separate pointers, so the arrangement in memory binds nothing. The second
// parameter is always left at its default.
template <typename T, int Variant = 0>
struct Range {
    T min;
    T max;
    T inc;
};

}  // namespace nuv
}  // namespace zolt
