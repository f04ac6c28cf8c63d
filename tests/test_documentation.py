"""What a reader meets: the package's help lists what it offers."""

import pydoc

import qor_zolt_nuv
from qor_zolt_nuv import qor_zolt_nuv_python_interface as proxy


def test_help_lists_every_class_and_function_of_the_proxy_module():
    text = pydoc.render_doc(qor_zolt_nuv, renderer=pydoc.plaintext)
    public = [name for name, value in vars(proxy).items() if not name.startswith("_") and callable(value)]
    assert "Manager" in public and "ThrowException" in public
    assert [name for name in public if f"class {name}(" not in text and f"\n    {name}(" not in text] == []
    assert "ZOLT_NUV_CONTROLLER_STATUS_FINISHED = 3" in text
