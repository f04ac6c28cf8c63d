// The exception ladder.
// Every constructor, destructor, method and static function carries the ladder around its native work;
// the lock guard sits inside the try block, so the lock is taken back before a handler runs. The forced
// unwind that ends a thread (a daemon thread taking the lock back at interpreter exit), a foreign exception
// that the runtime cannot hand on, passes untouched.
%exception {
  try {
    $action
  } catch (...) {
    if (!std::current_exception()) {
      throw;
    }
    zolt_nuv_wrapper::TranslateCurrentException();
    SWIG_fail;
  }
}
