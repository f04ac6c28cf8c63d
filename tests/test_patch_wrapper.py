"""The patch step refuses a wrapper it was not written for, instead of building a module with edits missing."""

import importlib.util
import pathlib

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


def test_proxy_edits_apply_only_to_proxies_of_overridable_classes(patch_wrapper):
    assert patch_wrapper.apply_proxy_edits("import weakref\n") == "import weakref\n"
    with pytest.raises(SystemExit, match="once in the proxy module, found it 0 times"):
        patch_wrapper.apply_proxy_edits(patch_wrapper.PROXY_DIRECTORS)
