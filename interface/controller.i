// The controller: creation on its own, release, and its settings, each forwarded to the regulation library.
%{
#include "zolt/nuv/Controller.h"
#include "zolt/nuv/Range.h"
%}

// Controllers hand out shares of themselves through a standard base that Python never sees.
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zolt::nuv::Controller;

// Used by the manager's lookup; its Python function comes with the controller's target settings.
%ignore zolt::nuv::Controller::Type;

// The range queries return instances of the range template, whose classes come later in the method table.
%include "zolt/nuv/Range.h"
%include "zolt/nuv/Controller.h"
