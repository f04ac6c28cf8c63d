// The module's error classes as plain Python classes, and the status mapping as a function.
%{
#include "zolt/nuv/Error.h"
%}

// Used by the class layer only; Python reads the text through Library.GetLastError.
%ignore zolt::nuv::library::GetLastError;
// The root is never made or raised from Python: it stands in the type table only, as the type every
// error class converts to.
%ignore zolt::nuv::error::Exception;

%include "zolt/nuv/Error.h"
