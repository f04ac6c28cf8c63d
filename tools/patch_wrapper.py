#!/usr/bin/env python3
"""Edits the wrapper that SWIG generated where the interface description offers no hook.

The runtime code that replaces SWIG's lives in interface/wrapper_runtime.h, which the first edit includes;
the other edits point SWIG's runtime at it or change a constant. Each edit names the exact text it
replaces in the output of the pinned SWIG version, which the wrapper itself names: another version, or a
text missing or found more than once, fails the build, so that a new SWIG release cannot slip past an edit.
"""

import argparse
import re
import sys

PINNED_SWIG_VERSION = "4.3.1"

SWIG_OBJECT_CHECK = """SWIGRUNTIMEINLINE int
SwigPyObject_Check(PyObject *op) {
  PyTypeObject *target_tp = SwigPyObject_type();
  PyTypeObject *op_type = Py_TYPE(op);
#ifdef SWIGPYTHON_BUILTIN
  if (PyType_IsSubtype(op_type, target_tp))
    return 1;
  return (strcmp(op_type->tp_name, "SwigPyObject") == 0);
#else
# ifdef Py_LIMITED_API
  int cmp;
  PyObject *tp_name;
#endif
  if (op_type == target_tp)
    return 1;
# ifdef Py_LIMITED_API
  tp_name = PyObject_GetAttrString((PyObject *)op_type, "__name__");
  if (!tp_name)
    return 0;
  cmp = PyUnicode_CompareWithASCIIString(tp_name, "SwigPyObject");
  SWIG_Py_DECREF(tp_name);
  return cmp == 0;
# else
  return (strcmp(op_type->tp_name, "SwigPyObject") == 0);
# endif
#endif
}
"""

# (why, and which behaviour of SWIG's runtime it replaces; text SWIG generated; replacement)
EDITS = [
    (
        "our runtime functions, with an object check by identity and method table instead of SWIG's by type name",
        SWIG_OBJECT_CHECK,
        '#include "wrapper_runtime.h"\n',
    ),
    (
        "a 'this' chain that leads back to itself ends, where SWIG follows it until the C stack is exhausted",
        "       SwigPyObject from it */ \n    return SWIG_Python_GetSwigThis(obj);\n",
        "       SwigPyObject from it */\n    return SwigPyObject_FollowThis(obj);\n",
    ),
    (
        "swiginit on a new object raises nothing, where SWIG's lookup of its 'this' raises and clears AttributeError",
        "    SwigPyObject *sthis = SWIG_Python_GetSwigThis(obj[0]);\n",
        "    SwigPyObject *sthis = SwigPyObject_ThisBeforeInit(obj[0]);\n",
    ),
    (
        "the name 'this' is interned, so that attribute caches find it by identity; SWIG makes a plain string",
        '    Swig_This_global = SWIG_Python_str_FromChar("this");\n',
        '    Swig_This_global = PyUnicode_InternFromString("this");\n',
    ),
    (
        "giving up ownership through thisown gives back the runtime capsule's reference, which SWIG keeps",
        "  SwigPyObject *sobj = (SwigPyObject *)v;\n  sobj->own = 0;\n",
        "  SwigPyObject *sobj = (SwigPyObject *)v;\n  SwigPyObject_SetOwn(sobj, 0, Swig_Capsule_global);\n",
    ),
    (
        "taking ownership through thisown takes a reference to the runtime's capsule, which SWIG does not",
        "  SwigPyObject *sobj = (SwigPyObject *)v;\n  sobj->own = SWIG_POINTER_OWN;\n",
        "  SwigPyObject *sobj = (SwigPyObject *)v;\n  SwigPyObject_SetOwn(sobj, SWIG_POINTER_OWN, Swig_Capsule_global);\n",
    ),
    (
        "new proxy objects come from the class's allocation slot, where SWIG calls __new__ through argument handling",
        "    inst = PyObject_Call(newraw, data->newargs, NULL);\n",
        "    inst = SwigPyObject_NewProxyInstance(data);\n",
    ),
    (
        "the shared type table is looked up among the loaded modules, where SWIG's import searches the module path",
        "  void *type_pointer = PyCapsule_Import(SWIGPY_CAPSULE_NAME, 0);\n",
        "  void *type_pointer = SwigPyRuntime_PublishedTypeTable();\n",
    ),
    (
        "the wrapper object type cannot be subclassed or called, which SWIG allows, making objects without a pointer",
        "    Py_TPFLAGS_DEFAULT|Py_TPFLAGS_BASETYPE,\n    slots\n  };\n  return (PyTypeObject *)PyType_FromSpec(&spec);\n"
        "#endif\n}\n\nSWIGRUNTIME PyObject *\nSwigPyObject_New(",
        "    Py_TPFLAGS_DEFAULT|Py_TPFLAGS_DISALLOW_INSTANTIATION,\n    slots\n  };\n  return (PyTypeObject *)PyType_FromSpec(&spec);\n"
        "#endif\n}\n\nSWIGRUNTIME PyObject *\nSwigPyObject_New(",
    ),
    (
        "the wrapper object type names its module, so 'python -W error' gets no warning, as with SWIG's bare name",
        '    "SwigPyObject",\n    sizeof(SwigPyObject),\n',
        '    "swig_runtime_data4.SwigPyObject",\n    sizeof(SwigPyObject),\n',
    ),
    (
        "the packed-data type names its module, as the wrapper object type does",
        '    "SwigPyPacked",\n    sizeof(SwigPyPacked),\n',
        '    "swig_runtime_data4.SwigPyPacked",\n    sizeof(SwigPyPacked),\n',
    ),
    (
        "the global-variable link type names its module, as the wrapper object type does",
        '    "swigvarlink",\n    sizeof(swig_varlinkobject),\n',
        '    "swig_runtime_data4.swigvarlink",\n    sizeof(swig_varlinkobject),\n',
    ),
]


# Where a wrapper has the sequence iterators (a module with sequence classes), these edits apply too.
ITERATOR_CLASS = "  struct SwigPyIterator {\n"
ITERATOR_EDITS = [
    (
        "a sequence iterator at its end sets StopIteration, where SWIG throws a C++ exception for the wrapper to catch",
        "      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads       \n      PyObject *obj = value();\n",
        "      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads\n      if (at_end())\n        return SwigPyIterator_Stop();\n"
        "      PyObject *obj = value();\n",
    ),
    (
        "iterators tell whether they are at their end (open ones never are); SWIG's do not",
        "    virtual SwigPyIterator *copy() const = 0;\n",
        "    virtual SwigPyIterator *copy() const = 0;\n    virtual bool at_end() const { return false; }\n",
    ),
    (
        "a closed iterator is at its end where SWIG's would throw",
        "      : SwigPyIterator_T<OutIterator>(curr, seq), begin(first), end(last)\n    {\n    }\n",
        "      : SwigPyIterator_T<OutIterator>(curr, seq), begin(first), end(last)\n    {\n    }\n"
        "    bool at_end() const { return base::current == end; }\n",
    ),
]


def swig_version(source):
    """The SWIG version that generated the wrapper, as written into it."""
    found = re.search(r"^#define SWIG_VERSION 0x([0-9]{2})([0-9]{2})([0-9]{2})$", source, re.MULTILINE)
    if not found:
        sys.exit("patch_wrapper.py: the wrapper names no SWIG version")
    return ".".join(str(int(part)) for part in found.groups())


def apply_edits(source):
    version = swig_version(source)
    if version != PINNED_SWIG_VERSION:
        sys.exit(f"patch_wrapper.py: written for SWIG {PINNED_SWIG_VERSION}, asked to edit a wrapper of SWIG {version}")
    for why, old, new in EDITS + (ITERATOR_EDITS if ITERATOR_CLASS in source else []):
        count = source.count(old)
        if count != 1:
            sys.exit(f"patch_wrapper.py: expected the text for '{why}' once in the wrapper, found it {count} times")
        source = source.replace(old, new)
    return source


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    parser.add_argument("target")
    args = parser.parse_args()
    with open(args.source, encoding="utf-8") as source:
        text = source.read()
    with open(args.target, "w", encoding="utf-8") as target:
        target.write(apply_edits(text))


if __name__ == "__main__":
    main()
