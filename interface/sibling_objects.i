// The objects of the suite's sibling modules that the manager takes, each by a const reference: a node map, an image,
// a gain object (sibling_handles.h). Each converts as SWIG converts a reference (None, or an emptied object, is
// refused as a null reference), is in use for the whole call, and is handed on as the carrier of its handle, read
// now.
%{
#include "sibling_handles.h"
%}

%define %zolt_nuv_sibling_object(TYPE, CARRIER)
%typemap(in, noblock=1) TYPE const & (void *argp = 0, int res = 0, zolt_nuv_wrapper::ObjectUse use, zolt_nuv_wrapper::CARRIER carrier) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp) {
    %argument_nullref("$type", $symname, $argnum);
  }
  if (!use.Enter(argp)) {
    SWIG_fail;
  }
  $1 = carrier.Carry(argp);
}
%enddef

%zolt_nuv_sibling_object(std::shared_ptr< zolt::core::NodeMap >, NodeMapCarrier)
%zolt_nuv_sibling_object(zolt::vgx::Image, ImageCarrier)
%zolt_nuv_sibling_object(zolt::vgx::Gain, GainCarrier)
