// How a controller crosses the Python boundary: in its shared form, as the object itself, as an argument
// and as a result. Declared before the manager, whose functions take and return controllers.
%{
#include "zolt/nuv/Controller.h"
%}

// The class comes after the manager in the method table; the manager's declarations name it before.
namespace zolt {
namespace nuv {
class Controller;
}
}

// Every Python Controller object owns one heap-allocated shared pointer, one share of the controller;
// a returned empty shared pointer becomes None.
%shared_ptr(zolt::nuv::Controller)

// The object itself is converted through the shared form and never disowned, except by the destructor,
// which takes the shared pointer out of Python's hands and empties the wrapper, so that its collection
// releases nothing a second time.
%typemap(in, noblock=1) zolt::nuv::Controller *self
    (void *argp = 0, int res = 0, int owned = 0, std::shared_ptr< zolt::nuv::Controller > tempshared,
     std::shared_ptr< zolt::nuv::Controller > *smartarg = 0) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(std::shared_ptr< zolt::nuv::Controller > *), $disown, &owned);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if ($disown) {
    zolt_nuv_wrapper::EmptyWrapper($input);
  }
  if (owned & SWIG_CAST_NEW_MEMORY) {
    tempshared = *%reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
    delete %reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
    $1 = %const_cast(tempshared.get(), $1_ltype);
  } else {
    smartarg = %reinterpret_cast((($disown) && !(owned & SWIG_POINTER_OWN)) ? 0 : argp, std::shared_ptr< zolt::nuv::Controller > *);
    $1 = %const_cast(smartarg ? smartarg->get() : 0, $1_ltype);
  }
}
%typemap(in) zolt::nuv::Controller const *self = zolt::nuv::Controller *self;

// A controller argument must hold a controller: None, or an object whose share was released, is refused
// before anything native runs.
%typemap(check, noblock=1) std::shared_ptr< zolt::nuv::Controller > const & {
  if (!*$1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$1_type' is None or no longer holds a controller");
  }
}
