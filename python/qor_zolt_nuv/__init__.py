"""Automatic brightness, white balance and focus regulation of a camera, computed from acquired images.

The classes, functions and constants come from the generated proxy module over the extension module
``_qor_zolt_nuv_python_interface``; errors are raised as the classes of ``qor_zolt_nuv.exceptions``
(the error classes of the same names here are the wrapped C++ classes, which are never raised).
"""

from . import qor_zolt_nuv_python_interface
from .qor_zolt_nuv_python_interface import *  # noqa: F401,F403

# The package's own names, for help() and for `import *`: everything public that the proxy module defines
# (its classes, functions and constants), not the modules it imports.
__all__ = [
    name
    for name, value in vars(qor_zolt_nuv_python_interface).items()
    if not name.startswith("_") and not isinstance(value, type(qor_zolt_nuv_python_interface))
]
