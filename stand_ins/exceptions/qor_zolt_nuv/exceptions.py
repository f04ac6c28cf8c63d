"""Exceptions raised by the regulation module, one class per error of its class layer."""


class Exception(Exception):  # noqa: A001 - the root keeps the name the module raises it by
    """Root of every error the regulation module raises."""


class InternalErrorException(Exception):
    """The library failed internally."""


class NotInitializedException(Exception):
    """The library was used before it was initialised."""


class InvalidParameterException(Exception):
    """A parameter was refused by the library."""


class NotSupportedException(Exception):
    """The feature is not supported by the controller or the camera."""


class BusyException(Exception):
    """The library or the camera is busy."""


class InvalidImageFormatException(Exception):
    """The image has a format the library does not process."""


class BadAccessException(Exception):
    """Access to the camera or a feature was denied."""


class BufferTooSmallException(Exception):
    """A buffer was too small for the data the library had to give."""


class CorruptedDataException(Exception):
    """Data the library received was corrupted."""


class InvalidCastException(Exception):
    """An object was not of the type the call needed."""
