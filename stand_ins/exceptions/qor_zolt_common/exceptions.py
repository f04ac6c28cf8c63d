"""The camera suite's common exceptions, shared by all of its modules.

The classes stand in the order in which the extension module's exception translation tries them.
"""


class CommonException(Exception):
    """Root of the suite's common exceptions."""


class InvalidParameterException(CommonException):
    """A parameter was refused."""


class BadAllocException(CommonException):
    """Memory could not be allocated."""


class InternalErrorException(CommonException):
    """A module of the suite failed internally."""


class InvalidCastException(CommonException):
    """An object was not of the type the call needed."""


class LibraryNotInitializedException(CommonException):
    """A library of the suite was used before it was initialised."""


class OutOfRangeException(CommonException):
    """A value or index lay outside its range."""


class TimeoutException(CommonException):
    """An operation did not finish in time."""


class IOException(CommonException):
    """Reading or writing failed."""


class NotSupportedException(CommonException):
    """The operation is not supported."""
