// The library-wide calls: Init, Exit, GetLastError and Version.
%{
#include "zolt/nuv/Library.h"
%}

%include "zolt/nuv/Library.h"
