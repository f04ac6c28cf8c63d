// The auto-feature manager: its controllers, the images, gain object and colour correction matrix handed to
// the library, and its status.
%{
#include "zolt/nuv/Manager.h"
#include "float_sequence.h"
%}

// The colour correction matrix comes as any sequence or iterable of nine numbers.
%feature("novaluewrapper") std::array< float,9 >;
%typemap(in, noblock=1) std::array< float,9 > {
  if (!zolt_nuv_wrapper::ConvertFloatSequence($input, $1)) {
    SWIG_fail;
  }
}

%include "zolt/nuv/Manager.h"
