// Stand-in sibling modules: node maps, images and gain objects on the extension module's type table.
%module(package="zolt_sim") siblings

%begin %{
// Built like the extension module: against the limited interface of 3.10, and on its type table, so
// that the objects made here convert there whichever module is imported first.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030A0000
#endif
#define SWIG_TYPE_TABLE QOR_ZOLT
%}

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

// The shared pointer is wrapped as a plain class, so that its type is the pointer to the shared
// pointer that the extension module reads.
namespace std {
template <class T>
class shared_ptr {
public:
  ~shared_ptr();
};
}
%template(NodeMapPointer) std::shared_ptr<zolt::core::NodeMap>;

%include "sibling_objects.h"
