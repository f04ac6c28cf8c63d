// How a controller crosses the Python boundary: in its shared form, as the object itself, as an argument
// and as a result. Declared before the manager, whose functions take and return controllers.
%{
#include "zolt/nuv/Controller.h"

namespace zolt_nuv_wrapper {
// Lets a share of a controller go, with the interpreter lock held; the controller, if that was its last
// share, ends with the lock released.
inline void LetGoShare(std::shared_ptr< zolt::nuv::Controller >& share)
{
    LetGo([&share] { share.reset(); });
}
}  // namespace zolt_nuv_wrapper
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
// which takes the shared pointer out of Python's hands and empties the wrapper it found it in, so that later
// calls on the object are refused and its collection releases nothing a second time. Every other call uses
// the wrapper's share until it returns, as any call uses its object (frame.i): the destructor deletes a
// share that a call is inside when the last such call returns, so that the controller outlives whatever
// Python code the conversion of a later argument runs and an explicit delete on another thread, without a
// share of the call's own. None, or an emptied object, is refused before any later argument is converted.
%typemap(in, noblock=1) zolt::nuv::Controller *self
    (void *argp = 0, int res = 0, int owned = 0, std::shared_ptr< zolt::nuv::Controller > tempshared,
     std::shared_ptr< zolt::nuv::Controller > *smartarg = 0, zolt_nuv_wrapper::ObjectUse use) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(std::shared_ptr< zolt::nuv::Controller > *), ($disown) ? SWIG_POINTER_RELEASE : 0, &owned);
  if (($disown) && res == SWIG_ERROR_RELEASE_NOT_OWNED) {
    res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(std::shared_ptr< zolt::nuv::Controller > *), SWIG_POINTER_CLEAR, 0);
    owned = 0;
  }
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (owned & SWIG_CAST_NEW_MEMORY) {
    tempshared = *%reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
    delete %reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
  } else if (!($disown) || (owned & SWIG_POINTER_OWN)) {
    smartarg = %reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
  }
  $1 = %const_cast(smartarg ? smartarg->get() : tempshared.get(), $1_ltype);
  if (!$1 && !($disown)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$type' is None or no longer holds an object");
  }
  if ($disown) {
    if (smartarg && zolt_nuv_wrapper::DeleteWhenUnused(smartarg, &zolt_nuv_wrapper::Delete< std::shared_ptr< zolt::nuv::Controller > >)) {
      smartarg = 0;
    }
  } else if (smartarg && !use.Enter(smartarg)) {
    SWIG_fail;
  }
}
%typemap(in) zolt::nuv::Controller const *self = zolt::nuv::Controller *self;
%typemap(check) zolt::nuv::Controller *self "";
%typemap(check) zolt::nuv::Controller const *self "";

// A controller argument is held by a share of the call's own, so that no Python code run by a later
// conversion, nor an explicit delete on another thread, releases it while the call uses it.
%typemap(in, noblock=1) std::shared_ptr< zolt::nuv::Controller > const &
    (void *argp = 0, int res = 0, int newmem = 0, std::shared_ptr< zolt::nuv::Controller > tempshared) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(std::shared_ptr< zolt::nuv::Controller > *), 0, &newmem);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (argp) {
    tempshared = *%reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
    if (newmem & SWIG_CAST_NEW_MEMORY) {
      delete %reinterpret_cast(argp, std::shared_ptr< zolt::nuv::Controller > *);
    }
  }
  $1 = &tempshared;
}

// The call's share goes without the interpreter lock when it is the controller's last one (another thread
// deleted the argument's Python object meanwhile): the controller's end waits for its events, which take
// that lock.
%typemap(freearg, noblock=1) std::shared_ptr< zolt::nuv::Controller > const & {
  zolt_nuv_wrapper::LetGoShare(tempshared$argnum);
}

// A controller argument must hold a controller: None, or an object whose share was released, is refused
// before anything native runs.
%typemap(check, noblock=1) std::shared_ptr< zolt::nuv::Controller > const & {
  if (!*$1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$1_type' is None or no longer holds a controller");
  }
}
// An entry of a ControllerList may be empty, as the list gives it: None (the argument as given, in swig_obj,
// where every wrapper holds its arguments). A Controller object whose share was released is refused there too.
%typemap(check, noblock=1) std::vector< std::shared_ptr< zolt::nuv::Controller > >::value_type const & {
  if (!*$1 && swig_obj[$argnum - 1] != Py_None) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument $argnum of type '$1_type' no longer holds a controller");
  }
}
