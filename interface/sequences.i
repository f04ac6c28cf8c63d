// The sequence classes: lists of algorithms, of controllers and of weighted regions, as the standard
// vector classes of the wrapper generator.

// An empty entry of a ControllerList reads as None wherever the list gives its entries, iteration included,
// and None is an empty entry wherever the list takes one: an element of a Python sequence given whole too
// (the entry arguments' own check is in controller_sharing.i). A Controller object whose share was released
// is refused, as it is as an argument.
%{
namespace swig {
template <> struct traits_as< std::shared_ptr< zolt::nuv::Controller >, pointer_category > {
    static std::shared_ptr< zolt::nuv::Controller > as(PyObject *obj)
    {
        std::shared_ptr< zolt::nuv::Controller > *found = 0;
        zolt_nuv_wrapper::elementErrorSet = false;
        int const res = obj ? traits_asptr< std::shared_ptr< zolt::nuv::Controller > >::asptr(obj, &found) : SWIG_ERROR;
        if (SWIG_IsOK(res) && (found || obj == Py_None)) {
            std::shared_ptr< zolt::nuv::Controller > entry = found ? *found : nullptr;
            if (SWIG_IsNewObj(res)) {
                delete found;
            }
            if (entry || obj == Py_None) {
                return entry;
            }
        }
        if (SWIG_IsOK(res)) {
            SWIG_Error(SWIG_TypeError, "the Controller no longer holds a controller");
            zolt_nuv_wrapper::elementErrorSet = true;  // kept as the sequence's error, as a view's
        } else if (!PyErr_Occurred()) {
            SWIG_Error(SWIG_TypeError, "std::shared_ptr< zolt::nuv::Controller >");
        }
        throw std::invalid_argument("bad type");
    }
};

template <> struct traits_from< std::shared_ptr< zolt::nuv::Controller > > {
    static PyObject *from(std::shared_ptr< zolt::nuv::Controller > const &controller)
    {
        if (!controller) {
            return SWIG_Py_Void();
        }
        return SWIG_NewPointerObj(new std::shared_ptr< zolt::nuv::Controller >(controller),
                                  type_info< std::shared_ptr< zolt::nuv::Controller > >(), SWIG_POINTER_OWN);
    }
};
}  // namespace swig
%}

// An element of a list of algorithms is converted as the int of its enumeration, with the range check of
// any int argument, wherever the list takes one (a Python sequence given whole included), not as a pointer,
// which the generator's traits for a template's parameter would make it. This definition of the traits
// fragment comes first, so the generator's own is not emitted; the enumeration's conversions are its.
// An overload's test takes any int as an element, as the index roles take anything with __index__
// (list_locking.i), so that an int outside the range of int raises the conversion's OverflowError from every
// method; in a Python sequence that error is kept as the sequence's argument's (KeptElementError).
%define %zolt_nuv_enum_elements(Type)
%fragment(SWIG_Traits_frag(Type), "header", fragment="SWIG_Traits_enum_" {Type}, fragment="StdTraits") {
namespace swig {
template <> struct traits< Type > {
    typedef value_category category;
    static const char *type_name() { return #Type; }
};

template <> struct traits_check< Type, value_category > {
    static bool check(PyObject *obj) { return obj && PyLong_Check(obj); }
};

template <> struct traits_as< Type, value_category > {
    static Type as(PyObject *obj)
    {
        Type value{};
        int const res = obj ? asval(obj, &value) : SWIG_ERROR;
        zolt_nuv_wrapper::elementErrorSet = false;
        if (SWIG_IsOK(res)) {
            return value;
        }
        if (!PyErr_Occurred()) {
            bool const outside = SWIG_ArgError(res) == SWIG_OverflowError;
            SWIG_Error(outside ? SWIG_OverflowError : SWIG_TypeError, outside ? "an element outside the range of int" : #Type);
            zolt_nuv_wrapper::elementErrorSet = outside;
        }
        throw std::invalid_argument("bad type");
    }
};
}  // namespace swig
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_INT32) std::vector< Type >::value_type const & {
  $1 = PyLong_Check($input);
}
%enddef
%zolt_nuv_enum_elements(zolt_nuv_controller_algorithm)
%zolt_nuv_enum_elements(zolt_nuv_controller_brightness_algorithm)
%zolt_nuv_enum_elements(zolt_nuv_controller_sharpness_algorithm)

// An element that indexing, front or back return by reference is copied once the list's lock is held
// again, since another thread may change the list as soon as the call's native work is done. (The
// elements of a WeightedRectangleList are views instead.)
// Fragment is what the conversion of an element needs (an enumeration's traits, which the standard library's
// own typemap for front asks for).
%define %zolt_nuv_copied_elements(Type, MakeResult, Fragment)
%typemap(out, noblock=1, fragment=Fragment) Type const & __getitem__, Type const & front, Type const & back,
                         std::vector< Type >::value_type const & __getitem__, std::vector< Type >::value_type const & front,
                         std::vector< Type >::value_type const & back {
  {
    std::vector< Type >::value_type copy{};
    if (!zolt_nuv_wrapper::CopyElement(*arg1, zolt_nuv_list_locks1.IndexOf($1), copy, "$symname")) {
      SWIG_fail;
    }
    $result = MakeResult;
  }
}
%enddef
%zolt_nuv_copied_elements(zolt_nuv_controller_algorithm, SWIG_From_int(static_cast< int >(copy)), "SWIG_Traits_enum_zolt_nuv_controller_algorithm")
%zolt_nuv_copied_elements(zolt_nuv_controller_brightness_algorithm, SWIG_From_int(static_cast< int >(copy)), "SWIG_Traits_enum_zolt_nuv_controller_brightness_algorithm")
%zolt_nuv_copied_elements(zolt_nuv_controller_sharpness_algorithm, SWIG_From_int(static_cast< int >(copy)), "SWIG_Traits_enum_zolt_nuv_controller_sharpness_algorithm")
%zolt_nuv_copied_elements(std::shared_ptr< zolt::nuv::Controller >, swig::from(copy), "StdTraits")

// The sequence class std::vector< Type >, whose Python class is Name: its iterators, its locking, and its
// allocator. The standard allocator holds nothing, so get_allocator gives one allocator that lives as long as
// the process and that no Python object owns, since the type has no destructor in the module.
%define %zolt_nuv_list_class(Type, Name)
%zolt_nuv_list_iterators(Type, Name)
%zolt_nuv_list_locking(Type, Name)
%typemap(out, noblock=1) std::vector< Type >::allocator_type get_allocator {
  (void)$1;
  $result = SWIG_NewPointerObj(&zolt_nuv_wrapper::SharedAllocator< std::vector< Type >::allocator_type >::allocator, $&descriptor, 0);
}
%enddef
%{
namespace zolt_nuv_wrapper {
template <class Allocator>
struct SharedAllocator {
    static inline Allocator allocator;
};
}  // namespace zolt_nuv_wrapper
%}
%zolt_nuv_list_class(zolt_nuv_controller_algorithm, "ControllerAlgorithmList")
%zolt_nuv_list_class(zolt_nuv_controller_brightness_algorithm, "ControllerBrightnessAlgorithmList")
%zolt_nuv_list_class(zolt_nuv_controller_sharpness_algorithm, "ControllerSharpnessAlgorithmList")
%zolt_nuv_list_class(std::shared_ptr< zolt::nuv::Controller >, "ControllerList")
%zolt_nuv_list_class(zolt_nuv_weighted_rectangle, "WeightedRectangleList")

%template(ControllerAlgorithmList) std::vector< zolt_nuv_controller_algorithm,std::allocator< zolt_nuv_controller_algorithm > >;
%template(ControllerBrightnessAlgorithmList) std::vector< zolt_nuv_controller_brightness_algorithm,std::allocator< zolt_nuv_controller_brightness_algorithm > >;
%template(ControllerSharpnessAlgorithmList) std::vector< zolt_nuv_controller_sharpness_algorithm,std::allocator< zolt_nuv_controller_sharpness_algorithm > >;
%template(ControllerList) std::vector< std::shared_ptr< zolt::nuv::Controller >,std::allocator< std::shared_ptr< zolt::nuv::Controller > > >;
%template(WeightedRectangleList) std::vector< zolt_nuv_weighted_rectangle,std::allocator< zolt_nuv_weighted_rectangle > >;
