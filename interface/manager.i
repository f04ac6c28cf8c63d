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

// The manager that a move takes over is taken from its Python object, as any rvalue argument. Once the call is
// done it ends through the one way of ending objects: when the calls still inside it have left. Those calls use
// the native manager that the new one took over, so the new one's end waits for them too. A move that did not
// take place leaves it the native manager, with which it ends.
%typemap(in, noblock=1) zolt::nuv::Manager && (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_RELEASE | %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    if (res == SWIG_ERROR_RELEASE_NOT_OWNED) {
      %releasenotowned_fail(res, "$type", $symname, $argnum);
    } else {
      %argument_fail(res, "$type", $symname, $argnum);
    }
  }
  if (!argp) { %argument_nullref("$type", $symname, $argnum); }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(freearg, noblock=1) zolt::nuv::Manager && {
  zolt_nuv_wrapper::EndMovedFrom($1, result);
}

%include "zolt/nuv/Manager.h"
