#!/usr/bin/env python3
"""Edits the wrapper that SWIG generated where the interface description offers no hook.

The runtime code that replaces SWIG's lives in interface/wrapper_runtime.h, which the first edit includes;
the other edits point SWIG's runtime at it or change a constant; the proxy module is edited in place. Each
edit names the exact text it replaces in the output of the pinned SWIG version, which the wrapper itself
names, and the place it was written for: the whole wrapper, or each function, class or block that begins
with its group's subject, or each function that holds it where it is a statement, a part of SWIG's output
that only some wrappers have. A wrapper without the subject is left alone by the group; another version,
or a text missing or found more than once in its place, fails the build, so that a new SWIG release cannot
slip past an edit. Nothing is written unless every edit applies.
"""

import argparse
import os
import re
import sys
from typing import NamedTuple, Optional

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

SWIG_OBJECT_REPR = """  const char *name = SWIG_TypePrettyName(v->ty);
  PyObject *repr = SWIG_Python_str_FromFormat("<Swig Object of type '%s' at %p>", (name ? name : "unknown"), (void *)v);
  if (repr && v->next) {
    PyObject *nrep = SwigPyObject_repr((SwigPyObject *)v->next);
    if (nrep) {
# if PY_VERSION_HEX >= 0x03000000
      PyObject *joined = PyUnicode_Concat(repr, nrep);
      SWIG_Py_DECREF(repr);
      SWIG_Py_DECREF(nrep);
      repr = joined;
# else
      PyString_ConcatAndDel(&repr,nrep);
# endif
    } else {
      SWIG_Py_DECREF(repr);
      repr = NULL;
    }
  }
  return repr;
"""

SWIG_PROXY_OF_CLASS = """    PyObject *empty_args = PyTuple_New(0);
    if (empty_args) {
      PyObject *empty_kwargs = PyDict_New();
      if (empty_kwargs) {
#ifndef Py_LIMITED_API
        newfunc newfn = ((PyTypeObject *)data->newargs)->tp_new;
#else
        newfunc newfn = (newfunc)PyType_GetSlot((PyTypeObject *)data->newargs, Py_tp_new);
#endif
        inst = newfn((PyTypeObject *)data->newargs, empty_args, empty_kwargs);
        SWIG_Py_DECREF(empty_kwargs);
        if (inst) {
          if (PyObject_SetAttr(inst, SWIG_This(), swig_this) == -1) {
            SWIG_Py_DECREF(inst);
            inst = 0;
          } else {
            PyType_Modified(Py_TYPE(inst));
          }
        }
      }
      SWIG_Py_DECREF(empty_args);
    }
"""


# The variable link's assignment of a global or static member variable, as SWIG writes it into every wrapper. A
# deletion comes as a null value, which SWIG hands to the variable's setter. A variable of the native code cannot
# be deleted: TypeError, in the words CPython uses for an attribute it cannot delete. The link cannot tell a
# read-only variable (whose setter raises AttributeError for any value) from the others, so that the deletion
# of any variable of the link raises the one TypeError; a name that is no variable keeps the link's AttributeError.
SWIG_VARLINK_SETATTR = """swig_varlink_setattr(PyObject *o, char *n, PyObject *p) {
  swig_varlinkobject *v = (swig_varlinkobject *) o;
  int res = 1;
  swig_globalvar *var = v->vars;
  while (var) {
    if (strcmp(var->name,n) == 0) {
      res = (*var->set_attr)(p);
      break;
    }
    var = var->next;
  }
  if (res == 1 && !PyErr_Occurred()) {
    PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", n);
  }
  return res;
}
"""
VARLINK_DELETION_REFUSED = """      if (!p) {
        PyErr_Format(PyExc_TypeError, "cannot delete C global variable '%s'", n);
        break;
      }
      res = (*var->set_attr)(p);
"""

# The init function's first statement after its declarations, and its end with the last return, as SWIG
# writes them into every wrapper; the edits of the function are anchored on these alone. The interface
# description has no hook at either place: SWIG writes the %init code of the interface (and of frame.i) after
# the module is made, then sets up threads, then one line (SWIG_addvarlink) for each global or static member
# variable, and only then the last return.
INIT_FUNCTION_START = "  /* Create singletons now to avoid potential deadlocks with multi-threaded usage after module initialization */\n"
INIT_FUNCTION_END = "#if PY_VERSION_HEX >= 0x03000000\n  return m;\n#else\n  return;\n#endif\n}\n"

# (why, and which behaviour of SWIG's runtime it replaces; text SWIG generated; replacement)
EDITS = [
    (
        "our runtime functions, right after the wrapper object's layout, which they build on",
        "} SwigPyObject;\n",
        '} SwigPyObject;\n\n#include "wrapper_runtime.h"\n',
    ),
    (
        "the header's object check, by identity and method table, replaces SWIG's by type name",
        SWIG_OBJECT_CHECK,
        "",
    ),
    (
        "a 'this' chain that leads back to itself ends, where SWIG follows it until the C stack is exhausted",
        "       SwigPyObject from it */ \n    return SWIG_Python_GetSwigThis(obj);\n",
        "       SwigPyObject from it */\n    return SwigPyObject_FollowThis(obj);\n",
    ),
    (
        "a 'this' that only the lookup holds is refused, where SWIG takes it for a wrapper object that then dies",
        "  obj = PyObject_GetAttr(pyobj,SWIG_This());\n  if (obj) {\n    SWIG_Py_DECREF(obj);\n  } else {\n",
        "  obj = SwigPyObject_HeldThis(pyobj);\n  if (obj) {\n    SWIG_Py_DECREF(obj);\n  } else {\n",
    ),
    (
        "swiginit on an object that has a wrapper fails with the append's error, which SWIG drops, returning None",
        "      SWIG_Py_DECREF(SwigPyObject_append((PyObject*) sthis, obj[1]));\n",
        "      if (SwigPyObject_AttachAnother(sthis, obj[1]) < 0)\n        return NULL;\n",
    ),
    (
        "a wrapper joins a chain only when no cycle or overwritten link comes of it; SWIG links in any wrapper",
        "  ((SwigPyObject *)next)->next = sobj->next;\n",
        "  if (SwigPyObject_RefuseLink(sobj, (SwigPyObject *)next))\n    return NULL;\n  ((SwigPyObject *)next)->next = sobj->next;\n",
    ),
    (
        "the rest of a chain is released in a loop, where SWIG recurses once per link",
        "    SWIG_Py_XDECREF(Swig_Capsule_global);\n  }\n  SWIG_Py_XDECREF(next);\n",
        "    SWIG_Py_XDECREF(Swig_Capsule_global);\n  }\n  SwigPyObject_ReleaseChain(next);\n",
    ),
    (
        "the repr of a chain is built in a loop, where SWIG recurses once per link",
        SWIG_OBJECT_REPR,
        "  return SwigPyObject_ChainRepr(v);\n",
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
        "thisown given a value whose truth test fails raises that error, where SWIG takes ownership beside it",
        "    if (val) {\n      if (PyObject_IsTrue(val)) {\n",
        "    if (val) {\n      int truth = PyObject_IsTrue(val);\n      if (truth < 0) {\n        SWIG_Py_DECREF(obj);\n"
        "        return NULL;\n      }\n      if (truth) {\n",
    ),
    (
        "taking ownership through thisown takes a reference to the runtime's capsule, which SWIG does not",
        "  SwigPyObject *sobj = (SwigPyObject *)v;\n  sobj->own = SWIG_POINTER_OWN;\n",
        "  SwigPyObject *sobj = (SwigPyObject *)v;\n  SwigPyObject_SetOwn(sobj, SWIG_POINTER_OWN, Swig_Capsule_global);\n",
    ),
    (
        "a new proxy object leaves its class's attribute cache alone, which SWIG empties with PyType_Modified each time",
        SWIG_PROXY_OF_CLASS,
        "    inst = SwigPyObject_NewProxyOfClass(data->newargs, swig_this);\n",
    ),
    (
        "the shared type table is looked up among the loaded modules, where SWIG's import searches the module path",
        "  void *type_pointer = PyCapsule_Import(SWIGPY_CAPSULE_NAME, 0);\n",
        "  void *type_pointer = SwigPyRuntime_PublishedTypeTable();\n",
    ),
    (
        "the module declares no state, so that each import calls its init function; SWIG's -1 makes CPython copy the"
        " dictionary of the module made before into any interpreter that imports it again",
        "    SWIG_name,\n    NULL,\n    -1,\n    SwigMethods,\n",
        "    SWIG_name,\n    NULL,\n    0,\n    SwigMethods,\n",
    ),
    (
        "the module is made in the main interpreter only, and once there; SWIG's init function makes it in any"
        " interpreter, each time it is called",
        INIT_FUNCTION_START,
        "  if (SwigPyRuntime_RefusedOrMade(SWIG_name, &m))\n    return m;\n\n" + INIT_FUNCTION_START,
    ),
    (
        "the init function keeps the module it made, which a later import in the main interpreter gets again",
        INIT_FUNCTION_END,
        INIT_FUNCTION_END.replace("  return m;\n", "  return SwigPyRuntime_Made(m);\n"),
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
        "deleting a global or static member variable through the link (cvar) raises TypeError, where SWIG passes the"
        " variable's setter a null value to convert; the link's failures return -1, where SWIG's 1 is success to a"
        " caller that tests for a negative result (delattr() from Python 3.13 on)",
        SWIG_VARLINK_SETATTR,
        SWIG_VARLINK_SETATTR.replace("      res = (*var->set_attr)(p);\n", VARLINK_DELETION_REFUSED).replace(
            "  return res;\n", "  return res ? -1 : 0;\n"
        ),
    ),
    (
        "the global-variable link type names its module, as the wrapper object type does",
        '    "swigvarlink",\n    sizeof(swig_varlinkobject),\n',
        '    "swig_runtime_data4.swigvarlink",\n    sizeof(swig_varlinkobject),\n',
    ),
]


# The iterator class of the sequence classes' support, in a wrapper with iterators.
ITERATOR_CLASS = "  struct SwigPyIterator {\n"
ITERATOR_EDITS = [
    (
        "iterators move by any count; SWIG negates counts as ptrdiff_t",
        "      return  (n > 0) ?  incr(n) : decr(-n);\n    }\n",
        "      return SwigPyIterator_Move(*this, n, true);\n    }\n\n"
        "    SwigPyIterator *retreat(ptrdiff_t n)\n    {\n      return SwigPyIterator_Move(*this, n, false);\n    }\n",
    ),
    (
        "an iterator moves back by any count; SWIG negates the count as ptrdiff_t",
        "      return *advance(-n);\n",
        "      return *retreat(n);\n",
    ),
    (
        "a moved copy of an iterator is freed when its move fails, which SWIG leaks",
        "      return copy()->advance(n);\n",
        "      return SwigPyIterator_MovedCopy(*this, n, true);\n",
    ),
    (
        "a copy moved back is freed when its move fails, which SWIG leaks; SWIG negates the count as ptrdiff_t",
        "      return copy()->advance(-n);\n",
        "      return SwigPyIterator_MovedCopy(*this, n, false);\n",
    ),
    (
        "a sequence iterator at its end sets StopIteration, where SWIG throws a C++ exception for the wrapper to catch",
        "      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads       \n      PyObject *obj = value();\n",
        "      SWIG_PYTHON_THREAD_BEGIN_BLOCK; // disable threads\n      if (at_end())\n        return SwigPyIterator_Stop();\n"
        "      PyObject *obj = value();\n",
    ),
    (
        "next() releases the value it made when its step past the value fails, which SWIG loses",
        "      PyObject *obj = value();\n      incr();       \n",
        "      PyObject *obj = value();\n      zolt_nuv_wrapper::StepPast(*this, obj);\n",
    ),
    (
        "an iterator tells whether iter()'s iteration has run off its list (SWIG's have no such test)",
        "    virtual SwigPyIterator *copy() const = 0;\n",
        "    virtual SwigPyIterator *copy() const = 0;\n    virtual bool at_end() const { return false; }\n",
    ),
]


# The list helpers of the sequence classes' support, in a wrapper with a list class.
CHECK_INDEX = "  check_index(Difference i, size_t size, bool insert = false) {\n"
CHECK_INDEX_EDITS = [
    (
        "a negative index is negated as an unsigned count, which every index has; SWIG negates the most negative one",
        "      if ((size_t) (-i) <= size)\n",
        "      if (0 - (size_t) i <= size)\n",
    ),
]
SLICE_ADJUST = (
    "  slice_adjust(Difference i, Difference j, Py_ssize_t step, size_t size, Difference &ii, Difference &jj, bool insert = false) {\n"
)
SLICE_ADJUST_EDITS = [
    # The signature, the group's subject, changes last.
    (
        "a slice that starts at or past the end is empty, as a Python list's; SWIG starts it at 0 unless inserting",
        "      } else if (insert && (i >= (Difference)size)) {\n",
        "      } else {\n        (void)insert;\n",
    ),
    (
        "a slice step beyond both the list's length plus one and 2 is taken as the larger of them, where SWIG's slice"
        " arithmetic overflows",
        SLICE_ADJUST,
        "  slice_adjust(Difference i, Difference j, Py_ssize_t &step, size_t size, Difference &ii, Difference &jj, bool insert = false) {\n"
        "    SwigPySlice_ClampStep(&step, size);\n",
    ),
]

# The conversion of a Python sequence into a list, which drops the list it made when the sequence fails.
SEQUENCE_CONVERSION = "  struct traits_asptr_stdseq {\n"
SEQUENCE_CONVERSION_EDITS = [
    (
        "a list made from a failing sequence lets its controllers end without the interpreter lock, since the end"
        " of a controller waits for the controller's events; SWIG deletes it, and ends them, with the lock held",
        "        if (seq)\n          delete *seq;\n",
        "        if (seq)\n          zolt_nuv_wrapper::Discard(*seq);\n",
    ),
]

# The iterator's subtraction, whose dispatch between its two overloads ends the way every overloaded
# operator's does.
ITERATOR_SUBTRACTION = "SWIGINTERN PyObject *_wrap_SwigPyIterator___sub__(PyObject *self, PyObject *args) {\n"
ITERATOR_SUBTRACTION_EDITS = [
    (
        "an iterator operator whose arguments fail to convert raises their error, where SWIG returns NotImplemented",
        "fail:\n  SWIG_Py_INCREF(Py_NotImplemented);\n  return Py_NotImplemented;\n}",
        "fail:\n  return SwigPyRuntime_NotImplementedUnlessError();\n}",
    ),
]

# disown_<Class>, one per Python-overridable class.
DISOWN_FUNCTION = "SWIGINTERN PyObject *_wrap_disown_"
DISOWN_EDITS = [
    (
        "disown_<Class> of the callback classes keeps the interpreter lock, which SWIG releases around taking a reference",
        """  {
    SWIG_PYTHON_THREAD_BEGIN_ALLOW;
    {
      Swig::Director *director = SWIG_DIRECTOR_CAST(arg1);
      if (director) director->swig_disown();
    }
    
    SWIG_PYTHON_THREAD_END_ALLOW;
  }
""",
        """  {
    Swig::Director *director = SWIG_DIRECTOR_CAST(arg1);
    if (director) director->swig_disown();
  }
""",
    ),
]


class EditGroup(NamedTuple):
    """Edits, each (why, text SWIG generated, replacement), of what their subject names. With a subject, the
    group applies only to a text that holds it, and each edit's text must stand exactly once in each of its
    places (see places()); with `anywhere`, exactly once in the whole text instead. Without a subject, the
    group applies to every text, and each edit's text must stand exactly once in it."""

    subject: Optional[str]
    edits: list
    anywhere: bool = False


# The runtime's reference holder, in a C++ wrapper.
REFERENCE_HOLDER_CLASS = "  class SwigPtr_PyObject {\n"
REFERENCE_HOLDER_EDITS = [
    (
        "a reference holder's release leaves Python alone while its thread is ended or the interpreter closes to it, "
        "and lets the ending of its thread (in the Python code that the release runs) unwind",
        "    ~SwigPtr_PyObject() \n    {\n      SWIG_PYTHON_THREAD_BEGIN_BLOCK;\n      SWIG_Py_XDECREF(_obj);\n"
        "      SWIG_PYTHON_THREAD_END_BLOCK;\n    }\n",
        "    ~SwigPtr_PyObject() noexcept(false)\n    {\n      zolt_nuv_wrapper::ReleaseReference(_obj);\n    }\n",
    ),
]

# The director base's release of its Python object, in a wrapper with Python-overridable classes.
DIRECTOR_RELEASE = "    void swig_decref() const {\n"
DIRECTOR_RELEASE_EDITS = [
    (
        "a disowned director's release of its Python object is made as a reference holder's",
        "      if (swig_disown_flag) {\n        SWIG_PYTHON_THREAD_BEGIN_BLOCK;\n        SWIG_Py_DECREF(swig_self);\n"
        "        SWIG_PYTHON_THREAD_END_BLOCK;\n      }\n",
        "      if (swig_disown_flag) {\n        zolt_nuv_wrapper::ReleaseReference(swig_self);\n      }\n",
    ),
]

# Each method of a director class, which holds the call of its Python method. SWIG writes the call twice,
# through a table of the Python methods or by name, and compiles the second one (SWIG_PYTHON_DIRECTOR_NO_VTABLE).
DIRECTOR_CALL = "    swig::SwigVar_PyObject swig_method_name = SWIG_Python_str_FromChar("
DIRECTOR_CALL_EDITS = [
    (
        "a director's call of its Python method marks a thread that the interpreter ends inside it",
        "PyObject_CallMethodObjArgs(swig_get_self(), ",
        "zolt_nuv_wrapper::CallOverride(swig_get_self(), ",
    ),
    (
        "a director method is inside its object from before any of its Python code runs (the lookup of the Python"
        " method, the conversion of its arguments) to after the last, so an end asked meanwhile waits for it",
        "  SWIG_PYTHON_THREAD_BEGIN_BLOCK;\n  {\n",
        "  SWIG_PYTHON_THREAD_BEGIN_BLOCK;\n  {\n    zolt_nuv_wrapper::ObjectUse zolt_nuv_use;\n"
        "    if (!zolt_nuv_use.Enter(zolt_nuv_wrapper::DirectorObject(this))) {\n"
        '      Swig::DirectorMethodException::raise("no room to note the call\'s use of its object");\n    }\n',
    ),
    (
        "a director's call through the table of Python methods, which is not marked so, fails the build",
        "#if defined(SWIG_PYTHON_DIRECTOR_VTABLE)\n",
        "#if defined(SWIG_PYTHON_DIRECTOR_VTABLE)\n"
        '#error "patch_wrapper.py marks only the director calls by name (SWIG_PYTHON_DIRECTOR_NO_VTABLE):'
        ' a thread ended inside a call through the table would touch Python again"\n',
    ),
]

# The recording of each class binding's class: the function that unpacks its argument so.
CLASS_BINDING = '  if (!SWIG_Python_UnpackTuple(args, "swigregister", 1, 1, &obj)) return NULL;\n'
CLASS_BINDING_EDITS = [
    (
        "swigregister records a class only once its client data is checked",
        "  SWIG_TypeNewClientData(",
        "  SwigPyClientData_Register(",
    ),
    (
        "swigregister refuses a class whose __swig_destroy__ is no destroy function, where SWIG returns with an error set",
        "SWIG_NewClientData(obj));\n  return SWIG_Py_Void();\n",
        "SwigPyClientData_Checked(obj));\n  return PyErr_Occurred() ? NULL : SWIG_Py_Void();\n",
    ),
]

# The equality and int() of the wrapper object type, whose comparison SWIG writes into every wrapper.
WRAPPER_OBJECT_COMPARISON = "SwigPyObject_richcompare("
WRAPPER_OBJECT_COMPARISON_EDITS = [
    (
        "two wrapper objects are equal when they stand for the same record, where SWIG compares their pointers (a"
        " view's is a locator) and reads any right operand as a wrapper object",
        "    res = PyBool_FromLong( (SwigPyObject_compare(v, w)==0) == (op == Py_EQ) ? 1 : 0);\n",
        "    res = SwigPyObject_CompareRecords(v, (PyObject *)w, op);\n",
    ),
    (
        "int() of a wrapper object is the address of the record that it stands for, where SWIG gives its pointer",
        "SwigPyObject_long(SwigPyObject *v)\n{\n  return PyLong_FromVoidPtr(v->ptr);\n}\n",
        "SwigPyObject_long(SwigPyObject *v)\n{\n  return SwigPyObject_RecordAddress(v);\n}\n",
    ),
]

WRAPPER_EDITS = [
    EditGroup(None, EDITS),
    EditGroup(REFERENCE_HOLDER_CLASS, REFERENCE_HOLDER_EDITS),
    EditGroup(DIRECTOR_RELEASE, DIRECTOR_RELEASE_EDITS),
    EditGroup(DIRECTOR_CALL, DIRECTOR_CALL_EDITS),
    EditGroup(CLASS_BINDING, CLASS_BINDING_EDITS),
    EditGroup(ITERATOR_CLASS, ITERATOR_EDITS),
    EditGroup(CHECK_INDEX, CHECK_INDEX_EDITS),
    EditGroup(SLICE_ADJUST, SLICE_ADJUST_EDITS),
    EditGroup(SEQUENCE_CONVERSION, SEQUENCE_CONVERSION_EDITS),
    EditGroup(ITERATOR_SUBTRACTION, ITERATOR_SUBTRACTION_EDITS),
    EditGroup(DISOWN_FUNCTION, DISOWN_EDITS),
    EditGroup(WRAPPER_OBJECT_COMPARISON, WRAPPER_OBJECT_COMPARISON_EDITS, anywhere=True),
]

# Edits of the proxy module of a module with Python-overridable classes, whose __disown__ methods use it.
# SWIG writes its import right after the class that ends its own preamble; the module's own Python code,
# which may import weakref too, comes later.
PROXY_DIRECTORS = "    def __disown__(self):\n"
PROXY_PREAMBLE_END = "    __setattr__ = _swig_setattr_nondynamic_class_variable(type.__setattr__)\n\n\n"
PROXY_EDITS = [
    (
        "weak proxies come from the interpreter's own _weakref, loaded at start-up, where the module's own code has"
        " not imported weakref before; SWIG's import weakref costs a millisecond",
        PROXY_PREAMBLE_END + "import weakref\n",
        PROXY_PREAMBLE_END + 'if "weakref" not in globals():\n    import _weakref as weakref\n',
    ),
]
PROXY_EDIT_GROUPS = [EditGroup(PROXY_DIRECTORS, PROXY_EDITS, anywhere=True)]


def swig_version(source):
    """The SWIG version that generated the wrapper, as written into it."""
    found = re.search(r"^#define SWIG_VERSION 0x([0-9]{2})([0-9]{2})([0-9]{2})$", source, re.MULTILINE)
    if not found:
        sys.exit("patch_wrapper.py: the wrapper names no SWIG version")
    return ".".join(str(int(part)) for part in found.groups())


INDENTATION = re.compile(r"[ \t]*")
# The line that opens a function's body: the parameter list's closing parenthesis, perhaps qualifiers or an
# initialiser list, then the brace. A control statement's line is none.
FUNCTION_HEAD = re.compile(r"(?!(?:if|for|while|switch|catch)\b)[^{};]*\)[^{};()]*\{$")


def holding_function(text, position, subject):
    """The start of the line that opens the function holding the statement at position, found by the
    indentation of the lines that open the blocks around it."""
    level = len(subject) - len(subject.lstrip())
    end = position
    while end > 0:
        start = text.rfind("\n", 0, end - 1) + 1
        line = text[start : end - 1]
        end = start
        head = line.strip()
        depth = len(line) - len(line.lstrip())
        if depth < level and head.endswith("{") and not head.startswith("#"):
            if FUNCTION_HEAD.match(head):
                return start
            level = depth
    sys.exit(f"patch_wrapper.py: no function holds {subject.strip()!r}")


def places(text, subject):
    """The spans of text where subject stands at the start of a line: the function, class or block that
    begins with it, up to the brace that closes it at its indentation; or, where the subject is a statement,
    the function that holds it, up to the brace that closes that."""
    spans = []
    for found in re.finditer("^" + re.escape(subject), text, re.MULTILINE):
        line_end = text.find("\n", found.start())
        opens = text[found.start() : len(text) if line_end < 0 else line_end].rstrip().endswith("{")
        start = found.start() if opens else holding_function(text, found.start(), subject)
        closing = "\n" + INDENTATION.match(text, start).group() + "}"
        end = text.find(closing, found.end())
        span = (start, len(text) if end < 0 else end + len(closing))
        if span not in spans:
            spans.append(span)
    return spans


def apply_groups(text, groups, where):
    for subject, edits, anywhere in groups:
        whole = subject is None or anywhere
        if not (subject is None or (subject in text if anywhere else places(text, subject))):
            continue
        for why, old, new in edits:
            spans = [(0, len(text))] if whole else places(text, subject)
            counts = [text.count(old, start, end) for start, end in spans]
            if whole and counts != [1]:
                sys.exit(f"patch_wrapper.py: expected the text for '{why}' once in the {where}, found it {counts[0]} times")
            if not counts or any(count != 1 for count in counts):
                sys.exit(
                    f"patch_wrapper.py: expected the text for '{why}' once in each of the {len(spans)} places that begin"
                    f" with {subject.strip()!r} in the {where}, found it {', '.join(map(str, counts)) or 0} times"
                )
            for start, end in reversed(spans):
                text = text[:start] + text[start:end].replace(old, new) + text[end:]
    return text


def apply_edits(source):
    version = swig_version(source)
    if version != PINNED_SWIG_VERSION:
        sys.exit(f"patch_wrapper.py: written for SWIG {PINNED_SWIG_VERSION}, asked to edit a wrapper of SWIG {version}")
    return apply_groups(source, WRAPPER_EDITS, "wrapper")


def apply_proxy_edits(proxy):
    return apply_groups(proxy, PROXY_EDIT_GROUPS, "proxy module")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--proxy", help="the proxy module SWIG generated beside the wrapper, edited in place")
    args = parser.parse_args()
    with open(args.source, encoding="utf-8") as source:
        outputs = {args.target: apply_edits(source.read())}
    if args.proxy:
        with open(args.proxy, encoding="utf-8") as proxy:
            outputs[args.proxy] = apply_proxy_edits(proxy.read())
    for path, text in outputs.items():
        write_whole(path, text)


def write_whole(path, text):
    """Writes text to path so that the path holds either its former content or all of text, never a part."""
    partial = path + ".partial"
    try:
        with open(partial, "w", encoding="utf-8") as output:
            output.write(text)
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


if __name__ == "__main__":
    main()
