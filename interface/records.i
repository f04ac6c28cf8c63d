// The plain records exchanged with the library: processing records, geometry and limit records.
%{
#include "zolt/nuv/zolt_nuv_records.h"
%}

// A character-array store writes through the record: like every other setter, one given None (or an
// emptied record) as its record stores nothing.
%typemap(memberin, noblock=1) char reserved[ANY] {
  if (arg1) {
    if ($input) {
      memcpy($1, $input, $1_dim0 * sizeof(char));
    } else {
      memset($1, 0, $1_dim0 * sizeof(char));
    }
  }
}

// The rectangle assigned to roi is copied in whole, at once: the weighted rectangle it goes to is found
// only after every argument is converted, by Python code that may move the rectangle's storage.
%typemap(in, noblock=1) zolt_nuv_rectangle *roi (void *argp = 0, int res = 0, int own = 0, zolt_nuv_rectangle copied) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, 0, &own);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (argp) {
    if (!zolt_nuv_wrapper::CopyArgument(argp, own, copied)) {
      SWIG_fail;
    }
    $1 = &copied;
  }
}

// The fields of the records that can be list elements (or fields of one) carry the exception ladder: an
// element that another thread removed before the access holds its list's lock raises IndexError.
%allowexception zolt_nuv_rectangle::x;
%allowexception zolt_nuv_rectangle::y;
%allowexception zolt_nuv_rectangle::width;
%allowexception zolt_nuv_rectangle::height;
%allowexception zolt_nuv_weighted_rectangle::roi;
%allowexception zolt_nuv_weighted_rectangle::weight;
// There is nothing to copy from None.
%typemap(check, noblock=1) zolt_nuv_rectangle *roi {
  if (!$1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 2 of type '$1_type' must be a rectangle, not None");
  }
}

// roi is a view into the weighted rectangle's storage: the view keeps that object alive. It reaches the
// field through that object, never through the pointer read here.
%typemap(ret, noblock=1) zolt_nuv_rectangle *roi {
  (void)$1;
  if (resultobj && PyObject_SetAttr(resultobj, zolt_nuv_wrapper::ContainerAttribute(), swig_obj[0]) < 0) {
    SWIG_Py_DECREF(resultobj);
    resultobj = 0;
    SWIG_fail;
  }
}

%include "zolt/nuv/zolt_nuv_records.h"
