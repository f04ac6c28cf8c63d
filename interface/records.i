// The plain records exchanged with the library: processing records, geometry and limit records.
%{
#include "zolt/nuv/zolt_nuv_records.h"
%}

// A character-array store reads through the record: refuse a missing record instead of writing nowhere.
%typemap(check, noblock=1) char reserved[ANY] {
  if (!arg1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1 is None or no longer holds a record");
  }
}

// The rectangle assigned to roi is copied in whole; there is nothing to copy from None.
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
