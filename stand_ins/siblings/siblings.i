// Stand-in sibling modules: node maps, images and gain objects on the extension module's type table.
%module(package="zolt_sim") siblings

// The module frame: built against the same limited interface and on the extension module's type
// table, so that the objects made here convert there whichever module is imported first; its
// destructors empty their wrappers as the module's do, and put off the end of an object that a call of
// either module is inside until that call has left it (the frame's table of calls inside objects is shared).
%include "frame.i"

%include <stdint.i>

// Objects are made by the factories only; the node map is reached through its shared pointer.
%nodefaultctor;
%ignore zolt::core::NodeMap;
%newobject siblings::node_map;
%newobject siblings::empty_node_map;
%newobject siblings::image;
%newobject siblings::gain;

%{
#include "sibling_objects.h"
%}

// The shared pointer is wrapped as a plain class (the frame declares the template), so that its
// type is the pointer to the shared pointer that the extension module reads.
%template(NodeMapPointer) std::shared_ptr<zolt::core::NodeMap>;

%include "sibling_objects.h"
