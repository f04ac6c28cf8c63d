// Entry of the wrapper description: the module frame, then each class family in method-table order.
%module(package="qor_zolt_nuv", directors="1") qor_zolt_nuv_python_interface

%include "frame.i"
%include "iterators.i"
%include "ladder.i"
%include "enumerations.i"
%include "averages.i"
%include "library.i"
%include "callbacks.i"
%include "version.i"
%include "errors.i"
%include "views.i"
%include "controller_sharing.i"
%include "manager.i"
%include "controller.i"
%include "records.i"
%include "ranges.i"
%include "sequences.i"
