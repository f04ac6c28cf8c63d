// The library's version record.
%{
#include "zolt/nuv/Version.h"
%}

%include "zolt/nuv/Version.h"
