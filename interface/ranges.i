// The range classes, instances of one class-layer template.
%{
#include "zolt/nuv/Range.h"
%}

%include "zolt/nuv/Range.h"

%template(IntRange) zolt::nuv::Range< uint32_t >;
%template(DoubleRange) zolt::nuv::Range< double >;
%template(UCharRange) zolt::nuv::Range< std::uint8_t >;
