// The module's own parts of the wrapper runtime. tools/patch_wrapper.py includes this file into every
// generated wrapper right after the runtime's object layout, and points the runtime at the functions below
// where it replaces one of the runtime's behaviours; each function names the behaviour it replaces. Not a
// header of its own: it builds on the runtime text before it.

#include <cstddef>
#include <cstring>

SWIGRUNTIME PyObject *SWIG_This(void);
SWIGRUNTIME PyTypeObject *SwigPyObject_type(void);
SWIGRUNTIME SwigPyObject *SWIG_Python_GetSwigThis(PyObject *pyobj);
SWIGRUNTIME PyObject *SwigPyObject_append(PyObject *v, PyObject *next);
SWIGRUNTIME int SwigPyObject_compare(SwigPyObject *v, SwigPyObject *w);

/* An interned name: the interpreter's attribute caches find an interned name by identity. */
SWIGRUNTIME PyObject *
SwigPyRuntime_InternedName(PyObject **name, char const *text) {
  if (!*name) {
    *name = PyUnicode_InternFromString(text);
    if (!*name)
      PyErr_Clear();
  }
  return *name;
}

/* Wrapper object types of sibling modules that passed the check below, each with a reference held, so
   that a remembered address always names the same type. */
static PyTypeObject *SwigPyObject_genuine_types[16];

/* Replaces the runtime's test of a foreign wrapper type by its name alone, which a Python class named
   "SwigPyObject" passes. A wrapper object of this or a sibling module is an object of a type that a
   wrapper runtime made from its type specification: it has the runtime's method table, which a class
   statement gives no type and a subclass does not inherit, that name and the runtime's object size.
   A type without the method table (a proxy class, say) is refused first, before the types known by
   identity are searched or any name is looked up; the rest is checked once per type and then known by
   identity. */
SWIGRUNTIME int
SwigPyObject_IsGenuineType(PyTypeObject *type) {
  static PyObject *name_attribute = 0;
  static PyObject *size_attribute = 0;
  PyMethodDef *methods = (PyMethodDef *)PyType_GetSlot(type, Py_tp_methods);
  PyObject *name;
  PyObject *size;
  int genuine;
  size_t known;
  if (!methods)
    return 0;
  for (known = 0; known < sizeof SwigPyObject_genuine_types / sizeof *SwigPyObject_genuine_types; ++known) {
    if (SwigPyObject_genuine_types[known] == type)
      return 1;
    if (!SwigPyObject_genuine_types[known])
      break;
  }
  if (!methods[0].ml_name || strcmp(methods[0].ml_name, "disown") != 0)
    return 0;
  if (!SwigPyRuntime_InternedName(&name_attribute, "__name__") || !SwigPyRuntime_InternedName(&size_attribute, "__basicsize__"))
    return 0;
  name = PyObject_GetAttr((PyObject *)type, name_attribute);
  genuine = name && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "SwigPyObject") == 0;
  SWIG_Py_XDECREF(name);
  size = genuine ? PyObject_GetAttr((PyObject *)type, size_attribute) : 0;
  genuine = size && PyLong_Check(size) && PyLong_AsSsize_t(size) == (Py_ssize_t)sizeof(SwigPyObject);
  SWIG_Py_XDECREF(size);
  if (PyErr_Occurred())
    PyErr_Clear();
  if (genuine && known < sizeof SwigPyObject_genuine_types / sizeof *SwigPyObject_genuine_types) {
    SWIG_Py_INCREF((PyObject *)type);
    SwigPyObject_genuine_types[known] = type;
  }
  return genuine;
}

/* Replaces the runtime's SwigPyObject_Check, which compares type names under the limited API (see above). */
SWIGRUNTIMEINLINE int
SwigPyObject_Check(PyObject *op) {
  PyTypeObject *op_type = Py_TYPE(op);
  return op_type == SwigPyObject_type() || SwigPyObject_IsGenuineType(op_type);
}

/* Replaces the runtime's unbounded recursion into a 'this' that is no wrapper object, which a chain that
   leads back to itself follows until the C stack is exhausted: at most 32 links are followed. */
SWIGRUNTIME SwigPyObject *
SwigPyObject_FollowThis(PyObject *obj) {
  static thread_local int depth = 0;
  SwigPyObject *found = 0;
  if (depth < 32) {
    ++depth;
    found = SWIG_Python_GetSwigThis(obj);
    --depth;
  }
  return found;
}

/* Replaces the runtime's lookup of the 'this' of an object that swiginit attaches a new wrapper to, which
   raises and clears AttributeError for every new object: a test that raises nothing comes first. */
SWIGRUNTIME SwigPyObject *
SwigPyObject_ThisBeforeInit(PyObject *obj) {
  return PyObject_HasAttr(obj, SWIG_This()) ? SWIG_Python_GetSwigThis(obj) : 0;
}

/* Replaces the runtime's change of ownership through thisown, which leaves the runtime's capsule alone:
   an owning wrapper holds a reference to the capsule, which its release gives back, so ownership taken
   or given up after the object's creation moves that reference with it. */
SWIGRUNTIME void
SwigPyObject_SetOwn(SwigPyObject *sobj, int own, PyObject *capsule) {
  if (own == SWIG_POINTER_OWN && sobj->own != SWIG_POINTER_OWN)
    SWIG_Py_XINCREF(capsule);
  if (own != SWIG_POINTER_OWN && sobj->own == SWIG_POINTER_OWN)
    SWIG_Py_XDECREF(capsule);
  sobj->own = own;
}

/* Replaces the runtime's making of every proxy object it returns (a proxy class is a type, so the runtime
   keeps no __new__ for it), which builds an argument tuple and a keyword dictionary for the class's
   __new__ and then calls PyType_Modified on the class, emptying the interpreter's attribute cache of the
   class for each new object: the class's allocation slot is called with a shared empty tuple and no
   keywords, and the class is left as it is (an instance's 'this' is no attribute of its class). */
SWIGRUNTIME PyObject *
SwigPyObject_NewProxyOfClass(PyObject *klass, PyObject *swig_this) {
  static PyObject *no_arguments = 0;
  newfunc make;
  PyObject *inst;
  if (!no_arguments && !(no_arguments = PyTuple_New(0)))
    return 0;
  make = (newfunc)PyType_GetSlot((PyTypeObject *)klass, Py_tp_new);
  if (!make) {
    PyErr_Format(PyExc_TypeError, "cannot create '%S' instances", klass);
    return 0;
  }
  inst = make((PyTypeObject *)klass, no_arguments, 0);
  if (inst && PyObject_SetAttr(inst, SWIG_This(), swig_this) == -1) {
    SWIG_Py_DECREF(inst);
    inst = 0;
  }
  return inst;
}

/* Replaces the C++ exception by which the runtime's sequence iterators end an iteration, whose unwinding
   costs more than the rest of a short loop: an iterator that knows it is at its end sets StopIteration
   and gives no object, which the iterator's wrapper returns as the raised StopIteration. */
SWIGRUNTIME PyObject *
SwigPyIterator_Stop(void) {
  PyErr_SetNone(PyExc_StopIteration);
  return 0;
}

/* Replaces the runtime's PyCapsule_Import of the shared type table, which, while no module has published
   the table, searches the whole module path for a module file of that name at every start-up: the table
   is only ever published in the module object that a wrapper runtime put into sys.modules, so it is
   looked up there. */
SWIGRUNTIME void *
SwigPyRuntime_PublishedTypeTable(void) {
  PyObject *runtime = PyDict_GetItemString(PyImport_GetModuleDict(), "swig_runtime_data" SWIG_RUNTIME_VERSION);
  PyObject *capsule = runtime ? PyObject_GetAttrString(runtime, SWIGPY_CAPSULE_ATTR_NAME) : 0;
  void *table = capsule && PyCapsule_IsValid(capsule, SWIGPY_CAPSULE_NAME) ? PyCapsule_GetPointer(capsule, SWIGPY_CAPSULE_NAME) : 0;
  SWIG_Py_XDECREF(capsule);
  return table;
}

/* Replaces the runtime's lookup of an object's 'this', which takes a 'this' that the lookup itself made
   (by a property, say) for a wrapper object although nothing else holds it and it dies with the lookup's
   reference: such an object is refused like one without 'this'. A new reference, or 0. */
SWIGRUNTIME PyObject *
SwigPyObject_HeldThis(PyObject *pyobj) {
  PyObject *obj = PyObject_GetAttr(pyobj, SWIG_This());
  if (obj && Py_REFCNT(obj) == 1) {
    SWIG_Py_DECREF(obj);
    return 0;
  }
  return obj;
}

/* Replaces the runtime's attachment of a further wrapper in swiginit, which drops the error of an append
   that failed and returns None beside it: -1 with the append's error set. */
SWIGRUNTIME int
SwigPyObject_AttachAnother(SwigPyObject *sthis, PyObject *next) {
  PyObject *appended = SwigPyObject_append((PyObject *)sthis, next);
  if (!appended)
    return -1;
  SWIG_Py_DECREF(appended);
  return 0;
}

/* Replaces the runtime's append, which links in any wrapper and overwrites its link: a wrapper joins a
   chain only when it has no chain of its own and is not on this one, so that a chain never closes into a
   cycle (which repr, conversion and release would follow forever); a chain too long to search is not
   extended. Nonzero with ValueError set when refused. */
SWIGRUNTIME int
SwigPyObject_RefuseLink(SwigPyObject *sobj, SwigPyObject *next) {
  SwigPyObject *link = sobj;
  int links = 0;
  if (next->next) {
    PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject that has a chain of its own");
    return 1;
  }
  for (; link; link = (SwigPyObject *)link->next, ++links) {
    if (link == next) {
      PyErr_SetString(PyExc_ValueError, "Attempt to append a SwigPyObject to a chain it is already on");
      return 1;
    }
    if (links == 64) {
      PyErr_SetString(PyExc_ValueError, "Attempt to append to a SwigPyObject chain of more than 64 objects");
      return 1;
    }
  }
  return 0;
}

/* Replaces the runtime's release of the rest of a chain, which recurses once per link: a link that only its
   predecessor holds is unhooked from its successor before it goes. */
SWIGRUNTIME void
SwigPyObject_ReleaseChain(PyObject *next) {
  while (next && Py_REFCNT(next) == 1) {
    PyObject *after = ((SwigPyObject *)next)->next;
    ((SwigPyObject *)next)->next = 0;
    SWIG_Py_DECREF(next);
    next = after;
  }
  SWIG_Py_XDECREF(next);
}

/* Replaces the runtime's repr of a chain, which recurses once per link: built in a loop. */
SWIGRUNTIME PyObject *
SwigPyObject_ChainRepr(SwigPyObject *v) {
  PyObject *parts = PyList_New(0);
  PyObject *separator;
  PyObject *repr = 0;
  SwigPyObject *link;
  if (!parts)
    return 0;
  for (link = v; link; link = (SwigPyObject *)link->next) {
    const char *name = SWIG_TypePrettyName(link->ty);
    PyObject *part = SWIG_Python_str_FromFormat("<Swig Object of type '%s' at %p>", (name ? name : "unknown"), (void *)link);
    int appended = part ? PyList_Append(parts, part) : -1;
    SWIG_Py_XDECREF(part);
    if (appended < 0) {
      SWIG_Py_DECREF(parts);
      return 0;
    }
  }
  separator = PyUnicode_FromString("");
  if (separator) {
    repr = PyUnicode_Join(separator, parts);
    SWIG_Py_DECREF(separator);
  }
  SWIG_Py_DECREF(parts);
  return repr;
}

/* Replaces the runtime's moves of an iterator by a count n, which negate n as a ptrdiff_t (overflowing for
   the smallest one): the count is negated as an unsigned count, which every ptrdiff_t has. */
extern "C++" {  // the runtime text around this file has C linkage
template <class Iterator>
Iterator *SwigPyIterator_Move(Iterator &iterator, std::ptrdiff_t n, bool forward) {
  std::size_t const steps = n > 0 ? static_cast<std::size_t>(n) : 0 - static_cast<std::size_t>(n);
  return (n > 0) == forward ? iterator.incr(steps) : iterator.decr(steps);
}

/* Replaces the runtime's + and - of an iterator, which lose the moved copy when the move fails: it is
   freed then. */
template <class Iterator>
Iterator *SwigPyIterator_MovedCopy(Iterator const &iterator, std::ptrdiff_t n, bool forward) {
  Iterator *moved = iterator.copy();
  try {
    return SwigPyIterator_Move(*moved, n, forward);
  } catch (...) {
    delete moved;
    throw;
  }
}
}

/* Replaces the runtime's NotImplemented from an operator whose arguments failed to convert, which leaves
   the conversion's error set beside it: that error is raised. */
SWIGRUNTIME PyObject *
SwigPyRuntime_NotImplementedUnlessError(void) {
  if (PyErr_Occurred())
    return 0;
  SWIG_Py_INCREF(Py_NotImplemented);
  return Py_NotImplemented;
}

/* Replaces the runtime's use of any slice step in its slice arithmetic, which overflows for a step near
   the largest: a step longer than the list selects what a step of the list's length plus one selects, and
   is taken as that, or as 2 for an empty list: a step of 1 makes a plain slice, whose assignment inserts
   where an extended slice's assignment takes as many elements as it selects. */
SWIGRUNTIME void
SwigPySlice_ClampStep(Py_ssize_t *step, size_t size) {
  Py_ssize_t const longest = size ? (Py_ssize_t)size + 1 : 2;
  if (*step > longest)
    *step = longest;
  else if (*step < -longest)
    *step = -longest;
}

/* The client data that swigregister records for a class, in place of the runtime's, which takes any
   __swig_destroy__ for the class's destroy function (and calls it, whatever it is, on each object of the
   class that dies): only a function of a wrapper module that destroys objects (its delete_<Class>) is
   taken. Anything else raises TypeError naming the attribute. The attribute is read once, by the runtime;
   what is checked is what it keeps. Null with the error set when refused. */
SWIGRUNTIME SwigPyClientData *
SwigPyClientData_Checked(PyObject *klass) {
  static PyObject *prefix = 0;
  SwigPyClientData *data = SwigPyClientData_New(klass);
  PyObject *module;
  PyObject *name;
  int fits;
  if (!data || !data->destroy)
    return data;
  if (!prefix && !(prefix = PyUnicode_InternFromString("delete_"))) {
    SwigPyClientData_Del(data);
    return 0;
  }
  module = PyCFunction_Check(data->destroy) ? PyCFunction_GetSelf(data->destroy) : 0;
  name = module && PyModule_Check(module) ? PyObject_GetAttrString(data->destroy, "__name__") : 0;
  fits = name && PyUnicode_Check(name) && PyUnicode_Tailmatch(name, prefix, 0, PY_SSIZE_T_MAX, -1) == 1;
  SWIG_Py_XDECREF(name);
  PyErr_Clear();
  if (!fits) {
    PyErr_Format(PyExc_TypeError, "swigregister: the class's attribute '__swig_destroy__' must be the delete_<Class> "
                 "function of a wrapper module, not %R", data->destroy);
    SwigPyClientData_Del(data);
    return 0;
  }
  return data;
}

/* Records client data made by SwigPyClientData_Checked, where the runtime records whatever it is given: a
   refused class leaves the class recorded before in place. */
SWIGRUNTIME void
SwigPyClientData_Register(swig_type_info *type, SwigPyClientData *data) {
  if (data)
    SWIG_TypeNewClientData(type, data);
}

/* The module that the main interpreter made. */
static PyObject *SwigPyRuntime_made_module = 0;

/* Added at the start of the module's init function. The module is one per process (its type table, its
   handling of the interpreter lock, its exit handler and its caches are): it is made and used in the main
   interpreter only. The module declares no state of its own (not the -1 of a module that cannot be made
   again), so that CPython calls the init function for every import in every interpreter instead of copying
   the dictionary of the module made before: the call is refused with ImportError in any interpreter but the
   main one, before anything of the module is set up there, and gets the module made before in the main one.
   (CPython 3.13 runs a sub-interpreter's first call in the main interpreter, then calls again in the
   sub-interpreter.) 1 when the init function returns *module at once (null with the error set when refused),
   0 when it goes on to make the module. */
SWIGRUNTIME int
SwigPyRuntime_RefusedOrMade(char const *name, PyObject **module) {
  if (PyInterpreterState_GetID(PyInterpreterState_Get()) != 0) {
    PyErr_Format(PyExc_ImportError, "%s can be imported only in the main interpreter, not in a sub-interpreter", name);
    *module = 0;
    return 1;
  }
  if (!SwigPyRuntime_made_module)
    return 0;
  SWIG_Py_INCREF(SwigPyRuntime_made_module);
  *module = SwigPyRuntime_made_module;
  return 1;
}

/* Added where the init function returns the module it made: the module that later imports get again. */
SWIGRUNTIME PyObject *
SwigPyRuntime_Made(PyObject *module) {
  if (module) {
    SWIG_Py_INCREF(module);
    SwigPyRuntime_made_module = module;
  }
  return module;
}

/* The record that a wrapper object stands for: its type (a field may share its record's address), the object whose
   storage holds it, its place there (an index in a list's storage and an offset in the element, or an offset in a
   record), and its address now. */
typedef struct {
  swig_type_info const *type;
  void const *holder;
  size_t index;
  size_t offset;
  void *address;
} SwigPyRuntime_Record;

/* The module's lookup of the record that a wrapper object of its own kinds stands for, where its pointer does not
   tell (a view's locator): 0 for any other object, whose pointer is its record; 1 when found; -1 with the error set
   when the object stands for no record now. Set at start-up by a module that has such objects. */
static int (*SwigPyRuntime_record_of)(SwigPyObject *wrapper, SwigPyRuntime_Record *record) = 0;

SWIGRUNTIME int
SwigPyObject_RecordOf(SwigPyObject *wrapper, SwigPyRuntime_Record *record) {
  int const found = SwigPyRuntime_record_of ? SwigPyRuntime_record_of(wrapper, record) : 0;
  if (found == 0) {
    record->type = wrapper->ty;
    record->holder = wrapper->ptr;
    record->index = 0;
    record->offset = 0;
    record->address = wrapper->ptr;
  }
  return found;
}

/* Replaces the runtime's equality of wrapper objects, which compares their pointers (a view's is a locator, the same
   for the same place in unrelated lists) and reads any right operand as a wrapper object: two wrapper objects are
   equal when they stand for the same record, the same place of the same holder; one that stands for no record now
   (a view whose element is gone or whose holder was deleted) equals only itself. Anything but a wrapper object is
   NotImplemented. */
SWIGRUNTIME PyObject *
SwigPyObject_CompareRecords(SwigPyObject *v, PyObject *w, int op) {
  SwigPyRuntime_Record records[2];
  SwigPyObject *const compared[2] = {v, (SwigPyObject *)w};
  int found[2] = {0, 0};
  int equal;
  int i;
  if (!SwigPyObject_Check(w)) {
    SWIG_Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  for (i = 0; i < 2 && compared[0] != compared[1]; ++i) {
    found[i] = SwigPyObject_RecordOf(compared[i], &records[i]);
    if (found[i] < 0) {
      if (!PyErr_ExceptionMatches(PyExc_IndexError) && !PyErr_ExceptionMatches(PyExc_TypeError))
        return 0;
      PyErr_Clear();
    }
  }
  if (compared[0] == compared[1])
    equal = 1;
  else if (found[0] == 0 && found[1] == 0)
    equal = SwigPyObject_compare(v, (SwigPyObject *)w) == 0;
  else
    equal = found[0] >= 0 && found[1] >= 0 && records[0].type == records[1].type && records[0].holder == records[1].holder &&
            records[0].index == records[1].index && records[0].offset == records[1].offset;
  return PyBool_FromLong(equal == (op == Py_EQ));
}

/* Replaces the runtime's int() of a wrapper object, its pointer (a view's is a locator): the address of the record
   that it stands for now, which a view's list may move; the error of a view that stands for none. */
SWIGRUNTIME PyObject *
SwigPyObject_RecordAddress(SwigPyObject *v) {
  SwigPyRuntime_Record record;
  if (SwigPyObject_RecordOf(v, &record) < 0)
    return 0;
  return PyLong_FromVoidPtr(record.address);
}
