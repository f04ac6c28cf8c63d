"""Automatic brightness, white balance and focus regulation of a camera, computed from acquired images.

The classes, functions and constants come from the generated proxy module over the extension module
``_qor_zolt_nuv_python_interface``; errors are raised as the classes of ``qor_zolt_nuv.exceptions``.
"""

from .qor_zolt_nuv_python_interface import *  # noqa: F401,F403
