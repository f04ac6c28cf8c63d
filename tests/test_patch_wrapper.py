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
