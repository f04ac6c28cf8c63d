// The sequence classes: lists of algorithms, of controllers and of weighted regions, as the standard
// vector classes of the wrapper generator.

// An empty entry of a ControllerList reads as None wherever the list gives its entries, iteration included.
%{
namespace swig {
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

%zolt_nuv_list_iterators(zolt_nuv_controller_algorithm, "ControllerAlgorithmList")
%zolt_nuv_list_iterators(zolt_nuv_controller_brightness_algorithm, "ControllerBrightnessAlgorithmList")
%zolt_nuv_list_iterators(zolt_nuv_controller_sharpness_algorithm, "ControllerSharpnessAlgorithmList")
%zolt_nuv_list_iterators(std::shared_ptr< zolt::nuv::Controller >, "ControllerList")
%zolt_nuv_list_iterators(zolt_nuv_weighted_rectangle, "WeightedRectangleList")

%template(ControllerAlgorithmList) std::vector< zolt_nuv_controller_algorithm,std::allocator< zolt_nuv_controller_algorithm > >;
%template(ControllerBrightnessAlgorithmList) std::vector< zolt_nuv_controller_brightness_algorithm,std::allocator< zolt_nuv_controller_brightness_algorithm > >;
%template(ControllerSharpnessAlgorithmList) std::vector< zolt_nuv_controller_sharpness_algorithm,std::allocator< zolt_nuv_controller_sharpness_algorithm > >;
%template(ControllerList) std::vector< std::shared_ptr< zolt::nuv::Controller >,std::allocator< std::shared_ptr< zolt::nuv::Controller > > >;
%template(WeightedRectangleList) std::vector< zolt_nuv_weighted_rectangle,std::allocator< zolt_nuv_weighted_rectangle > >;
