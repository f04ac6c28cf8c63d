// The exception ladder.
// Every constructor, destructor, method and static function carries the ladder around its native work;
// the lock guard sits inside the try block, so the lock is taken back before a handler runs. The translation
// lets the forced unwind that ends a thread pass untouched.
%exception {
  %zolt_nuv_taken_object_by_role
  try {
    $action
  } catch (...) {
    zolt_nuv_wrapper::TranslateCurrentException();
    SWIG_fail;
  }
}
