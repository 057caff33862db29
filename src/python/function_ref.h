// A borrowed reference to something callable, for bodies that run before the call returns.
#pragma once
#include <type_traits>
#include <utility>

namespace py {

template <class Signature>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
      FunctionRef(F&& f)
      : target_(const_cast<void*>(static_cast<const void*>(&f))), invoke_([](void* target, A... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(target))(std::forward<A>(args)...);
        }) {}
  R operator()(A... args) const { return invoke_(target_, std::forward<A>(args)...); }

 private:
  void* target_;
  R (*invoke_)(void*, A...);
};

}  // namespace py
