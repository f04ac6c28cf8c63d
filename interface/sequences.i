// The sequence classes: lists of algorithms, of controllers and of weighted regions, as the standard
// vector classes of the wrapper generator.

%template(ControllerAlgorithmList) std::vector< zolt_nuv_controller_algorithm,std::allocator< zolt_nuv_controller_algorithm > >;
%template(ControllerBrightnessAlgorithmList) std::vector< zolt_nuv_controller_brightness_algorithm,std::allocator< zolt_nuv_controller_brightness_algorithm > >;
%template(ControllerSharpnessAlgorithmList) std::vector< zolt_nuv_controller_sharpness_algorithm,std::allocator< zolt_nuv_controller_sharpness_algorithm > >;
%template(ControllerList) std::vector< std::shared_ptr< zolt::nuv::Controller >,std::allocator< std::shared_ptr< zolt::nuv::Controller > > >;
%template(WeightedRectangleList) std::vector< zolt_nuv_weighted_rectangle,std::allocator< zolt_nuv_weighted_rectangle > >;
