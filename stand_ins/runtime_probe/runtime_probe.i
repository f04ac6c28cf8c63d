// Test module: a class of each kind that the module has none of yet (held by a shared pointer, abstract and
// implemented in Python, with in-place and overloaded operators, a map with its iterators, counted or
// deleting itself behind a destructor that is not public, bound without a function; a parameter named self
// that is not the first, and self parameters of free functions, on a handle of a type that is never complete
// and on an object that a %delobject function deletes; a destructor of the interface's own; Python code of its
// own that imports weakref), and what SWIG may write into the init function (global and static member
// variables, constants, %init code of its own), wrapped by the module's frame and patch step.
%module(package="zolt_sim", directors="1") runtime_probe

%begin %{
// A type table of its own: its iterator class and its map stay apart from the module's classes.
#define SWIG_TYPE_TABLE QOR_ZOLT_RUNTIME_PROBE
%}

%include "frame.i"
%include "ladder.i"
%include <std_map.i>

%shared_ptr(runtime_probe::Shared)
%feature("director") runtime_probe::Abstract;
%feature("ref") runtime_probe::Counted "$this->Acquire();"
%feature("unref") runtime_probe::Counted "$this->Release();"
%newobject runtime_probe::Counted::Share;
%delobject runtime_probe::delete_counter;
%extend runtime_probe::Pooled {
  ~Pooled() {
    ++runtime_probe::Pooled::returned;
    delete $self;
  }
}
%immutable runtime_probe::init_runs;

%{
#include "runtime_probe.h"
%}

%include "runtime_probe.h"

%template(Counts) std::map<std::string, int>;

%constant double half = 0.5;

// Code of the interface's own in the init function, which SWIG writes before the variables' links.
%init %{
  ++runtime_probe::init_runs;
%}

// The module's own code uses weakref before SWIG's import of it and after.
%pythonbegin %{
import weakref
%}
%pythoncode %{
weak_values = weakref.WeakValueDictionary()
import weakref
%}
