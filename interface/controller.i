// The controller: creation on its own, release, and its settings, each forwarded to the regulation library.
%{
#include <new>
#include "zolt/nuv/Controller.h"
#include "zolt/nuv/Range.h"
%}

// Controllers hand out shares of themselves through a standard base that Python never sees.
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zolt::nuv::Controller;

// The weighted-region setters copy the regions while the interpreter lock is still held and hand the
// copy to the library: once the lock is released another thread may grow, shrink or delete the caller's
// list or record, which would move or free the storage under the library's read; and a list's storage is
// read under its lock, since another thread's list call may be changing it. Only a WeightedRectangleList is
// a list of regions (no other sequence converts), and only a weighted rectangle or an element of such a
// list is a region. A weighted rectangle taken by the list methods is copied in the same way.
%define ZOLT_NUV_COPIED_ARGUMENT(TYPE, NAME)
%typemap(in, noblock=1) TYPE const & NAME (void *argp = 0, int res = 0, TYPE copy) {
  zolt_nuv_wrapper::TakeResolvedView();
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp) {
    %argument_nullref("$type", $symname, $argnum);
  }
  try {
    if (!zolt_nuv_wrapper::CopyArgument(argp, copy)) {
      SWIG_fail;
    }
  } catch (std::bad_alloc const &) {
    PyErr_NoMemory();
    SWIG_fail;
  }
  $1 = &copy;
}
%enddef
ZOLT_NUV_COPIED_ARGUMENT(%arg(std::vector< zolt_nuv_weighted_rectangle,std::allocator< zolt_nuv_weighted_rectangle > >), list)
ZOLT_NUV_COPIED_ARGUMENT(zolt_nuv_weighted_rectangle, )

// The range queries return instances of the range template, whose classes come later in the method table.
%include "zolt/nuv/Range.h"
%include "zolt/nuv/Controller.h"
