#pragma once
// The toolkit's log operation on every object. It writes nothing, anywhere: the app writes its own lines to stderr
// where it has something to say, and nothing calls this one.
namespace VDLogUtils {

template <class T>
inline void log(const T& object) {
  (void)object;
}

}  // namespace VDLogUtils
