// The red, green and blue averages of a controller, as a triple with indexed access and a length of 3.
%{
#include <tuple>
%}

// Only the destructor can throw; the other functions of the triple carry no exception translation.
%noexception std::tuple::tuple;
%noexception std::tuple::get0;
%noexception std::tuple::get1;
%noexception std::tuple::get2;
%noexception std::tuple::set0;
%noexception std::tuple::set1;
%noexception std::tuple::set2;
%noexception std::tuple::__len__;

namespace std {
// What the wrapper needs to know of a tuple of three: its constructor from the three elements and
// access by element index (the elements' arrangement in memory is the standard library's business).
template <class Red, class Green, class Blue>
class tuple {
public:
    tuple(Red red, Green green, Blue blue);
    %extend {
        Red get0() const { return std::get<0>(*$self); }
        Green get1() const { return std::get<1>(*$self); }
        Blue get2() const { return std::get<2>(*$self); }
        void set0(Red value) { std::get<0>(*$self) = value; }
        void set1(Green value) { std::get<1>(*$self) = value; }
        void set2(Blue value) { std::get<2>(*$self) = value; }
        int __len__() const { (void)$self; return 3; }
    }
};
}  // namespace std

%template(AutoAverages) std::tuple< std::uint8_t,std::uint8_t,std::uint8_t >;
