// The controller: creation on its own, release, and its settings, each forwarded to the regulation library.
%{
#include <new>
#include "zolt/nuv/Controller.h"
#include "zolt/nuv/Range.h"
%}

// Controllers hand out shares of themselves through a standard base that Python never sees.
%warnfilter(SWIGWARN_TYPE_UNDEFINED_CLASS) zolt::nuv::Controller;

// The weighted-region setters copy the regions while the interpreter lock is still held and hand the copy
// to the library (views.i). Only a WeightedRectangleList is a list of regions (no other sequence converts),
// and only a weighted rectangle or an element of such a list is a region.
%zolt_nuv_copied_argument(%arg(std::vector< zolt_nuv_weighted_rectangle,std::allocator< zolt_nuv_weighted_rectangle > >), list)

// The range queries return instances of the range template, whose classes come later in the method table.
%include "zolt/nuv/Range.h"
%include "zolt/nuv/Controller.h"
