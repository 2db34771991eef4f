// FnRef: a callable passed down a call, without std::function's allocation
// and header weight.
#pragma once

#include <type_traits>

namespace velk::tokens {

// A non-owning reference to a callable, lighter to compile and to call than
// std::function. It must not outlive the callable it refers to.
template <typename Sig>
class FnRef;
template <typename R, typename... A>
class FnRef<R(A...)> {
 public:
  FnRef() = default;  // empty: must not be called
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
      FnRef(F&& f)  // NOLINT: implicit on purpose, like std::function
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(static_cast<A&&>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, static_cast<A&&>(a)...); }

 private:
  void* obj_ = nullptr;
  R (*call_)(void*, A...) = nullptr;
};

}  // namespace velk::tokens
