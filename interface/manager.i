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

// The manager that a move takes over: one that Python owns, in use for the call. Python's ownership is taken at once,
// so that a second move of it is refused as any move of a manager that Python does not own; a move that does not
// take place gives it back, leaving the manager as it was. One that does takes the manager from its Python object,
// and it ends through the one way of ending objects, when the calls still inside it have left. Those calls use
// the native manager that the new one took over, so the new one's end waits for them too. An explicit delete meanwhile
// empties the Python object and leaves the manager's end to the move, which ends it even if it does not take place.
// (The use is left before the move lets its wrapper go.)
%typemap(in, noblock=1) zolt::nuv::Manager && (void *argp = 0, int res = 0, int owned = 0, zolt_nuv_wrapper::MovedFrom moved,
                                               zolt_nuv_wrapper::ObjectUse use) {
  res = moved.Take($input, &argp, $descriptor, &owned);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!(owned & SWIG_POINTER_OWN)) {
    %releasenotowned_fail(SWIG_ERROR_RELEASE_NOT_OWNED, "$type", $symname, $argnum);
  }
  if (!argp) { %argument_nullref("$type", $symname, $argnum); }
  if (!use.Enter(argp, moved.Disowned())) {
    SWIG_fail;
  }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(freearg, noblock=1) zolt::nuv::Manager && {
  moved$argnum.Done(result, use$argnum);
}

%include "zolt/nuv/Manager.h"
