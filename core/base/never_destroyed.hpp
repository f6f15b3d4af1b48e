#pragma once

namespace vorn {

// A process-wide value that is never destroyed. A loaded model owns inference-engine objects whose library (loaded
// on demand, so torn down before the program's own statics) may already be gone during static destruction, and
// worker threads may still hold such a value at exit.
template <class T>
union NeverDestroyed {
  T value;
  NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
};

}  // namespace vorn
