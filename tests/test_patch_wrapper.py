"""The patch step refuses a wrapper it was not written for, instead of building a module with edits missing."""

import importlib.util
import pathlib
import sys

import pytest

TOOL = pathlib.Path(__file__).resolve().parent.parent / "tools" / "patch_wrapper.py"


@pytest.fixture(scope="module")
def patch_wrapper():
    spec = importlib.util.spec_from_file_location("patch_wrapper", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def pinned(tool):
    return "#define SWIG_VERSION 0x{:02d}{:02d}{:02d}\n".format(*map(int, tool.PINNED_SWIG_VERSION.split(".")))


@pytest.mark.parametrize(
    "wrapper, complaint",
    [
        (lambda tool: "/* no version */\n", "names no SWIG version"),
        (lambda tool: "#define SWIG_VERSION 0x040400\n", "a wrapper of SWIG 4.4.0"),
        # Every text it replaces is there once, but one: the first edit's.
        (lambda tool: pinned(tool) + "".join(old for _, old, _ in tool.EDITS[1:]), "found it 0 times"),
        # A text found twice.
        (lambda tool: pinned(tool) + "".join(old for _, old, _ in tool.EDITS) + tool.EDITS[-1][1], "found it 2 times"),
    ],
)
def test_a_wrapper_the_edits_do_not_fit_fails_the_build(patch_wrapper, wrapper, complaint):
    with pytest.raises(SystemExit) as refused:
        patch_wrapper.apply_edits(wrapper(patch_wrapper))
    assert complaint in str(refused.value)


def test_iterator_edits_apply_only_to_wrappers_with_sequence_iterators(patch_wrapper):
    plain = pinned(patch_wrapper) + "".join(old for _, old, _ in patch_wrapper.EDITS)
    patched = patch_wrapper.apply_edits(plain)
    assert all(new in patched for _, _, new in patch_wrapper.EDITS)
    with pytest.raises(SystemExit, match="found it 0 times"):
        patch_wrapper.apply_edits(plain + patch_wrapper.ITERATOR_CLASS)
    # Iterators without a list class: the list helpers' edits have nothing to edit, and are skipped.
    iterators = plain + patch_wrapper.ITERATOR_CLASS + "".join(old for _, old, _ in patch_wrapper.ITERATOR_EDITS) + "  };\n"
    patched = patch_wrapper.apply_edits(iterators)
    assert all(new in patched for _, _, new in patch_wrapper.ITERATOR_EDITS)


def test_an_edit_changes_only_the_places_it_was_written_for(patch_wrapper):
    tool = patch_wrapper
    (_, not_implemented, raised), = tool.ITERATOR_SUBTRACTION_EDITS
    (_, disown, kept), = tool.DISOWN_EDITS
    # Another class's operator dispatch ends as the iterator's does; two overridable classes have disown_<Class>.
    other_operator = "SWIGINTERN PyObject *_wrap_Stream___lshift__(PyObject *self, PyObject *args) {\n" + not_implemented + "\n"
    disown_function = tool.DISOWN_FUNCTION + "A(PyObject *self, PyObject *args) {\n" + disown + "}\n"
    wrapper = pinned(tool) + "".join(old for _, old, _ in tool.EDITS) + tool.ITERATOR_SUBTRACTION + not_implemented + "\n"
    wrapper += other_operator + disown_function * 2
    patched = tool.apply_edits(wrapper)
    assert patched.count(raised) == 1 and other_operator in patched
    assert patched.count(kept) == 2 and disown not in patched
    # A place without its text fails the build, though the text stands elsewhere.
    missing = wrapper.replace(disown_function, tool.DISOWN_FUNCTION + "B(void) {\n}\n", 1)
    with pytest.raises(SystemExit, match=r"once in each of the 2 places that begin with 'SWIGINTERN PyObject \*_wrap_disown_' in the wrapper, found it 0, 1 times"):
        tool.apply_edits(missing)


def test_a_statement_s_place_is_the_function_that_holds_it(patch_wrapper):
    tool = patch_wrapper

    def class_binding(name):
        # All that SWIG writes for a class that Python can neither make nor use.
        return (
            f"SWIGINTERN PyObject *{name}_swigregister(PyObject *SWIGUNUSEDPARM(self), PyObject *args) {{\n"
            f"  PyObject *obj = NULL;\n{tool.CLASS_BINDING}"
            f"  SWIG_TypeNewClientData(SWIGTYPE_p_{name}, SWIG_NewClientData(obj));\n  return SWIG_Py_Void();\n}}\n\n"
        )

    # A director method, with SWIG's two calls of the Python method.
    director_method = (
        "int SwigDirector_Abstract::Value() const {\n  SWIG_PYTHON_THREAD_BEGIN_BLOCK;\n  {\n"
        "#if defined(SWIG_PYTHON_DIRECTOR_VTABLE)\n"
        "    PyObject *method = swig_get_method(0, \"Value\");\n"
        "    swig::SwigVar_PyObject result = PyObject_Call(method, (PyObject *) args, NULL);\n#else\n"
        f"{tool.DIRECTOR_CALL}\"Value\");\n"
        "    swig::SwigVar_PyObject result = PyObject_CallMethodObjArgs(swig_get_self(), (PyObject *) swig_method_name, NULL);\n"
        "#endif\n    if (!result) {\n    }\n  }\n  SWIG_PYTHON_THREAD_END_BLOCK;\n}\n\n"
    )
    wrapper = pinned(tool) + "".join(old for _, old, _ in tool.EDITS)
    patched = tool.apply_edits(wrapper + class_binding("Sealed") + class_binding("AlsoSealed") + director_method * 2)
    assert all(patched.count(new) == 2 for _, _, new in tool.CLASS_BINDING_EDITS)
    # The call that is compiled is marked; the other one fails the build.
    for method in patched.split("int SwigDirector_Abstract::Value() const {\n")[1:]:
        table, by_name = method.split("#else\n")
        assert "#error" in table and "CallOverride(swig_get_self()" in by_name and "#error" not in by_name


# The init function that SWIG 4.3.1 writes for the runtime probe (stand_ins/runtime_probe), verbatim but for
# its parts under SWIGPYTHON_BUILTIN and all but two of its constants and of its variables' links: constants,
# the interface's %init code, and the links of global and static member variables between the set-up of
# threads and the last return.
SWIG_INIT_FUNCTION = """SWIG_init(void) {
  PyObject *m, *d, *md, *globals;
  
#if PY_VERSION_HEX >= 0x03000000
  static struct PyModuleDef SWIG_module = {
    PyModuleDef_HEAD_INIT,
    SWIG_name,
    NULL,
    -1,
    SwigMethods,
    NULL,
    NULL,
    NULL,
    NULL
  };
#endif
  
  (void)globals;
  
  /* Create singletons now to avoid potential deadlocks with multi-threaded usage after module initialization */
  SWIG_This();
  SWIG_Python_TypeCache();
  SwigPyPacked_type();
#ifndef SWIGPYTHON_BUILTIN
  SwigPyObject_type();
#endif
  
  /* Fix SwigMethods to carry the callback ptrs when needed */
  SWIG_Python_FixMethods(SwigMethods, swig_const_table, swig_types, swig_type_initial);
  
#if PY_VERSION_HEX >= 0x03000000
  m = PyModule_Create(&SWIG_module);
#else
  m = Py_InitModule(SWIG_name, SwigMethods);
#endif
  
  md = d = PyModule_GetDict(m);
  (void)md;
  
  SWIG_InitializeModule(0);
  
  SWIG_InstallConstants(d,swig_const_table);
  
  globals = SWIG_globals();
  if (!globals) {
    PyErr_SetString(PyExc_TypeError, "Failure to create SWIG globals.");
#if PY_VERSION_HEX >= 0x03000000
    return NULL;
#else
    return;
#endif
  }
  PyDict_SetItemString(md, "cvar", globals);
  SWIG_Python_SetConstant(d, "Limits_light",SWIG_From_int(static_cast< int >(runtime_probe::Limits::light)));
  SWIG_Python_SetConstant(d, "half",SWIG_From_double(static_cast< double >(0.5)));
  
  ++runtime_probe::init_runs;
  
  
  /* Initialize threading */
  SWIG_PYTHON_INITIALIZE_THREADS;
  SWIG_addvarlink(globals, "Pooled_returned", Swig_var_Pooled_returned_get, Swig_var_Pooled_returned_set);
  SWIG_addvarlink(globals, "global_total", Swig_var_global_total_get, Swig_var_global_total_set);
#if PY_VERSION_HEX >= 0x03000000
  return m;
#else
  return;
#endif
}
"""


def test_the_init_function_s_edits_apply_to_what_swig_writes_into_it(patch_wrapper):
    # The wrapper: the init function as SWIG writes it, after the texts of the other edits (an edit whose text
    # begins with one of the function's lines is the function's own, and finds its text there or nowhere).
    tool = patch_wrapper
    lines = SWIG_INIT_FUNCTION.split("\n")
    others = "".join(old for _, old, _ in tool.EDITS if old.split("\n")[0] not in lines)
    patched = tool.apply_edits(pinned(tool) + others + SWIG_INIT_FUNCTION)
    init = patched[patched.index("SWIG_init(void) {\n") :]
    # Refused or made again before anything is set up; kept only once every variable is linked.
    refused_or_made = init.index("  if (SwigPyRuntime_RefusedOrMade(SWIG_name, &m))\n    return m;\n")
    kept = init.index("#if PY_VERSION_HEX >= 0x03000000\n  return SwigPyRuntime_Made(m);\n#else\n  return;\n#endif\n}\n")
    assert refused_or_made < init.index("  SWIG_This();\n") and init.index('"global_total"') < kept
    assert "    NULL,\n    0,\n    SwigMethods,\n" in init and "  return m;\n#else" not in init


@pytest.mark.parametrize("wrapper_fits, proxy_fits", [(False, True), (True, False)])
def test_a_refused_edit_leaves_every_output_as_it_was(patch_wrapper, tmp_path, monkeypatch, wrapper_fits, proxy_fits):
    tool = patch_wrapper
    source, target, proxy = tmp_path / "wrap_generated.cxx", tmp_path / "wrap.cxx", tmp_path / "module.py"
    source.write_text(pinned(tool) + "".join(old for _, old, _ in (tool.EDITS if wrapper_fits else tool.EDITS[1:])))
    proxy_text = tool.PROXY_DIRECTORS + (tool.PROXY_EDITS[0][1] if proxy_fits else "")
    proxy.write_text(proxy_text)
    monkeypatch.setattr(sys, "argv", ["patch_wrapper.py", str(source), str(target), "--proxy", str(proxy)])
    with pytest.raises(SystemExit, match="found it 0 times"):
        tool.main()
    assert sorted(path.name for path in tmp_path.iterdir()) == ["module.py", "wrap_generated.cxx"]
    assert proxy.read_text() == proxy_text


def test_proxy_edits_apply_only_to_proxies_of_overridable_classes(patch_wrapper):
    assert patch_wrapper.apply_proxy_edits("import weakref\n") == "import weakref\n"
    with pytest.raises(SystemExit, match="once in the proxy module, found it 0 times"):
        patch_wrapper.apply_proxy_edits(patch_wrapper.PROXY_DIRECTORS)


def test_a_proxy_edit_leaves_the_module_s_own_python_code_alone(patch_wrapper):
    # The module's own code imports weakref as well, before and after the classes.
    (_, swig_import, replaced), = patch_wrapper.PROXY_EDITS
    own = "import weakref\n"
    proxy = swig_import + own + "class A:\n" + patch_wrapper.PROXY_DIRECTORS + "        return weakref.proxy(self)\n" + own
    assert patch_wrapper.apply_proxy_edits(proxy) == proxy.replace(swig_import, replaced)
