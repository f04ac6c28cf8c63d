// The exception ladder.
// Every constructor, destructor, method and static function carries the ladder around its native work;
// the lock guard sits inside the try block, so the lock is taken back before a handler runs. The forced
// unwind that ends a thread (a daemon thread taking the lock back at interpreter exit) passes untouched.
%exception {
  try {
    $action
  } catch (abi::__forced_unwind &) {
    throw;
  } catch (...) {
    zolt_nuv_wrapper::TranslateCurrentException();
    SWIG_fail;
  }
}
